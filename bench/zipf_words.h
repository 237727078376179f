// The generated vocabulary the benches index: word ranks drawn from a Zipf distribution and
// spelled in letters only, so that the default tokenizer keeps each word whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace bench {

// Draws word ranks from 0 to n − 1 with probability proportional to 1 / (rank + 1).
class Zipf {
  public:
    explicit Zipf(size_t n) : cumulative_(n) {
        double sum = 0;
        for (size_t i = 0; i < n; ++i) {
            sum += 1.0 / static_cast<double>(i + 1);
            cumulative_[i] = sum;
        }
    }
    size_t draw(std::mt19937_64& rng) const {
        std::uniform_real_distribution<double> uniform(0, cumulative_.back());
        const auto at = std::lower_bound(cumulative_.begin(), cumulative_.end(), uniform(rng));
        return std::min(static_cast<size_t>(at - cumulative_.begin()), cumulative_.size() - 1);
    }

  private:
    std::vector<double> cumulative_;
};

inline std::string word(size_t rank) {
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz";
    std::string w;
    do {
        w.push_back(LETTERS[rank % 26]);
        rank /= 26;
    } while (rank > 0);
    return w;
}

}  // namespace bench
