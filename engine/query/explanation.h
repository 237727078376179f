// The explanation of one document's score: a tree of named values built by the explain
// operations; the engine gives it no text form.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quarrix {

using Score = float;

struct Explanation {
    std::string description;
    Score value = 0.0f;
    std::vector<Explanation> details;
    std::vector<std::string> context;

    Explanation(std::string description_text, Score score)
        : description(std::move(description_text)), value(score) {}

    void add_detail(Explanation child) { details.push_back(std::move(child)); }
    void add_const(std::string name, Score score) { details.emplace_back(std::move(name), score); }
    void add_context(std::string text) { context.push_back(std::move(text)); }
};

}  // namespace quarrix
