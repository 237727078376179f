// OpenCC converts about 4 MB/s, too slow for whole file texts, while most of a text comes
// out unchanged. So the converter learns from its own dictionaries which characters can
// change under any entry, and which characters occur in any entry at all: text is cut at
// characters of the second kind's complement (no entry can reach across them, so converting
// the parts apart gives what converting the whole gives), and only parts holding a character
// of the first kind pass through OpenCC.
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
    IN_ENTRY = 1,  // occurs in some key or value
    CHANGES = 2,   // some entry holding it converts to something else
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
            for (const char32_t c : key_chars) {
                mark(c, IN_ENTRY);
            }
            for (const std::string& value : entry->Values()) {
                for (const char32_t c : utf8::decode(value)) {
                    mark(c, IN_ENTRY);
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
            partial = true;
        } catch (const opencc::Exception&) {
            roles.clear();
            roles_beyond_bmp.clear();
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
        const uint8_t role = state.role(utf8::next(text, pos));
        if ((role & IN_ENTRY) == 0) {
            // No entry reaches across this character: the part before it is complete.
            if (part_changes) {
                flush(start);
                out.append(text.substr(start, pos - start));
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
