// OpenCC converts about 6 MB/s, too slow for whole file texts, while most of a text comes out
// unchanged or changes one character at a time. So the converter learns from its own
// dictionaries which characters occur in entries of several characters and which can change.
// No entry reaches across a character of no such entry: the text is cut there, that character
// converts alone (through a table OpenCC filled once), and of the parts between, only those
// holding a character that can change pass through OpenCC. Converting the parts apart gives
// what converting the whole gives, because OpenCC cuts by longest matches over its entries.
#include "src/idx_store/chinese_conversion.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include <opencc/Config.hpp>
#include <opencc/Conversion.hpp>
#include <opencc/ConversionChain.hpp>
#include <opencc/Converter.hpp>
#include <opencc/Dict.hpp>
#include <opencc/DictEntry.hpp>
#include <opencc/Exception.hpp>
#include <opencc/Lexicon.hpp>
#include <opencc/MaxMatchSegmentation.hpp>

#include "engine/common/log.h"

#include "src/idx_store/utf8.h"

namespace vorlix::idx_store {

namespace {

constexpr std::string_view LOG_TARGET = "vorlix::idx_store::tokenization";

// What a character can do in the converter's dictionaries.
enum CharRole : uint8_t {
    IN_PHRASE = 1,  // occurs in a key of two or more characters
    CHANGES = 2,    // some entry holding it converts to something else
};

}  // namespace

struct ChineseConverter::State {
    std::string config;
    std::once_flag once;
    opencc::ConverterPtr converter;
    // Whether `roles` is known; without it every text goes through OpenCC whole.
    bool partial = false;
    std::vector<uint8_t> roles;  // by BMP code point
    std::unordered_map<char32_t, uint8_t> roles_beyond_bmp;
    // The converted form of each character that can change and occurs in no phrase.
    std::unordered_map<char32_t, std::string> alone;

    uint8_t role(char32_t c) const {
        if (c < 0x10000) {
            return roles[c];
        }
        const auto it = roles_beyond_bmp.find(c);
        return it == roles_beyond_bmp.end() ? 0 : it->second;
    }

    void mark(char32_t c, uint8_t role) {
        if (c < 0x10000) {
            roles[c] |= role;
        } else {
            roles_beyond_bmp[c] |= role;
        }
    }

    void learn(const opencc::Dict& dict) {
        // Held here: a range over *dict.GetLexicon() would outlive the pointer.
        const opencc::LexiconPtr lexicon = dict.GetLexicon();
        for (const auto& entry : *lexicon) {
            const std::string key = entry->Key();
            const std::u32string key_chars = utf8::decode(key);
            if (key_chars.size() > 1) {
                for (const char32_t c : key_chars) {
                    mark(c, IN_PHRASE);
                }
            }
            const std::u32string value_chars = utf8::decode(entry->GetDefault());
            if (value_chars == key_chars) {
                continue;
            }
            for (size_t i = 0; i < key_chars.size(); ++i) {
                if (value_chars.size() != key_chars.size() || value_chars[i] != key_chars[i]) {
                    mark(key_chars[i], CHANGES);
                }
            }
        }
    }

    void build() {
        try {
            opencc::Config loader;
            converter = loader.NewFromFile(config);
        } catch (const opencc::Exception& e) {
            quarrix::log(
                quarrix::Level::Error, LOG_TARGET,
                fmt::format("Cannot load the Chinese conversion {}: {}", config, e.what()));
            return;
        }
        try {
            const auto conversions = converter->GetConversionChain()->GetConversions();
            const auto* segmentation = dynamic_cast<const opencc::MaxMatchSegmentation*>(
                converter->GetSegmentation().get());
            // Only one dictionary step over a maximal-match cut is known to keep the parts
            // independent.
            if (conversions.size() != 1 || segmentation == nullptr) {
                return;
            }
            roles.assign(0x10000, 0);
            learn(*segmentation->GetDict());
            learn(*conversions.front()->GetDict());
            const auto convert_alone = [&](char32_t c, uint8_t role) {
                if (role == CHANGES) {
                    std::string text;
                    utf8::append(text, c);
                    alone.emplace(c, converter->Convert(text));
                }
            };
            for (char32_t c = 0; c < 0x10000; ++c) {
                convert_alone(c, roles[c]);
            }
            for (const auto& [c, role] : roles_beyond_bmp) {
                convert_alone(c, role);
            }
            partial = true;
        } catch (const opencc::Exception&) {
            roles.clear();
            roles_beyond_bmp.clear();
            alone.clear();
            partial = false;
        }
    }

    // OpenCC reads its input up to the first NUL, so NULs are passed around it.
    void convert_whole(std::string_view text, std::string& out) const {
        size_t from = 0;
        while (from <= text.size()) {
            size_t nul = text.find('\0', from);
            if (nul == std::string_view::npos) {
                nul = text.size();
            }
            if (nul > from) {
                try {
                    out += converter->Convert(std::string(text.substr(from, nul - from)));
                } catch (const opencc::Exception&) {
                    out.append(text.substr(from, nul - from));
                }
            }
            if (nul == text.size()) {
                break;
            }
            out.push_back('\0');
            from = nul + 1;
        }
    }
};

ChineseConverter::ChineseConverter(std::string config) : state_(std::make_unique<State>()) {
    state_->config = std::move(config);
}

ChineseConverter::ChineseConverter(ChineseConverter&&) noexcept = default;
ChineseConverter& ChineseConverter::operator=(ChineseConverter&&) noexcept = default;
ChineseConverter::~ChineseConverter() = default;

std::string ChineseConverter::convert(std::string_view text) const {
    State& state = *state_;
    std::call_once(state.once, [&] { state.build(); });
    if (!state.converter) {
        return std::string(text);
    }
    std::string out;
    if (!state.partial) {
        state.convert_whole(text, out);
        return out;
    }
    out.reserve(text.size());
    size_t part_start = 0;
    bool part_changes = false;
    const auto flush = [&](size_t end) {
        const std::string_view part = text.substr(part_start, end - part_start);
        if (part_changes) {
            state.convert_whole(part, out);
        } else {
            out.append(part);
        }
    };
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = pos;
        const char32_t c = utf8::next(text, pos);
        const uint8_t role = state.role(c);
        if ((role & IN_PHRASE) == 0) {
            // No entry reaches across this character: the part before it is complete.
            if (part_changes || role != 0) {
                flush(start);
                if (role == CHANGES) {
                    out.append(state.alone.at(c));
                } else {
                    out.append(text.substr(start, pos - start));
                }
            } else {
                out.append(text.substr(part_start, pos - part_start));
            }
            part_start = pos;
            part_changes = false;
            continue;
        }
        part_changes |= (role & CHANGES) != 0;
    }
    flush(text.size());
    return out;
}

}  // namespace vorlix::idx_store
