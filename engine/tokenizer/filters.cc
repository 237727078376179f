/*
 * Each filter's transform() moves the incoming stream into a wrapper that pulls from it in
 * advance(). The wrappers keep no token of their own: token() and token_mut() reach through to the
 * wrapped stream, so a chain of filters rewrites one token's text in place. RemoveLongStream skips
 * tokens, while LowerCaserStream and StemmerStream hand on one token for each they receive. The
 * filter objects hold only settings, and whatever changes while reading, such as a buffer or a
 * stemmer, belongs to the stream.
 */
#include "engine/tokenizer/filters.h"

#include <algorithm>
#include <array>
#include <climits>

#include <libstemmer.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "engine/common/panic.h"

namespace quarrix {

namespace {

// A filter stream answers token() with the wrapped stream's token.
class WrappingStream : public TokenStream {
  public:
    explicit WrappingStream(BoxTokenStream tail) : tail_(std::move(tail)) {}

    const Token& token() const override { return tail_->token(); }
    Token& token_mut() override { return tail_->token_mut(); }

  protected:
    // Owned, so destroying the outermost stream of a chain destroys the ones beneath it too.
    BoxTokenStream tail_;
};

class RemoveLongStream final : public WrappingStream {
  public:
    RemoveLongStream(BoxTokenStream tail, size_t limit)
        : WrappingStream(std::move(tail)), limit_(limit) {}

    // One call skips a whole run of long tokens, so false means that the wrapped stream has ended,
    // not that a token was dropped. A limit of 0 drops everything, since no size is below it.
    bool advance() override {
        while (tail_->advance()) {
            if (tail_->token().text.size() < limit_) {
                return true;
            }
        }
        return false;
    }

  private:
    size_t limit_;
};

// Appends the full lower-case mapping of one code point. The root locale and a one-character
// input keep ICU's context rules (final sigma, Turkish, Lithuanian) out of play.
void append_lower(UChar32 c, std::string& out) {
    // Two units hold any code point: one below U+10000, a surrogate pair from there up. The macro
    // checks no bounds, so c must be a valid code point.
    std::array<UChar, 2> source;
    int32_t source_len = 0;
    U16_APPEND_UNSAFE(source.data(), source_len, c);
    // No character's full lower-case mapping is longer than three UTF-16 units.
    std::array<UChar, 8> lower;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t lower_len = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()),
                                           source.data(), source_len, "", &status);
    QX_CHECK(U_SUCCESS(status), "lower-casing one character failed");
    // U16_NEXT_UNSAFE moves i on by one or two units, hence no increment here. For İ the mapping
    // is the units 0069 and 0307, which two rounds append as the bytes 69 and CC 87.
    for (int32_t i = 0; i < lower_len;) {
        UChar32 mapped;
        U16_NEXT_UNSAFE(lower.data(), i, mapped);
        std::array<uint8_t, U8_MAX_LENGTH> utf8;
        int32_t utf8_len = 0;
        U8_APPEND_UNSAFE(utf8.data(), utf8_len, mapped);
        out.append(reinterpret_cast<const char*>(utf8.data()), utf8_len);
    }
}

// Lowers ASCII letters in place up to the first byte that is not ASCII; true when there was
// none. Lowering the ASCII prefix first does not change what the full mapping makes of the
// rest.
bool lower_ascii_in_place(std::string& text) {
    for (char& c : text) {
        // Where char is signed, a byte such as 0xC3 is negative and would pass for ASCII without
        // the cast.
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return true;
}

class LowerCaserStream final : public WrappingStream {
  public:
    explicit LowerCaserStream(BoxTokenStream tail) : WrappingStream(std::move(tail)) {
        buffer_.reserve(100);
    }

    // A pure ASCII token is finished by the first pass. Any other is rebuilt from its start in
    // buffer_, because a mapping can change the byte length (İ grows from 2 bytes to 3) and so
    // cannot be written over the text being read.
    bool advance() override {
        if (!tail_->advance()) {
            return false;
        }
        std::string& text = tail_->token_mut().text;
        if (lower_ascii_in_place(text)) {
            return true;
        }
        // May still hold an earlier token's text from the swap below; clearing drops that and
        // keeps the capacity.
        buffer_.clear();
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        const auto length = static_cast<int32_t>(text.size());
        for (int32_t i = 0; i < length;) {
            const int32_t start = i;
            UChar32 c;
            // Moves i past one character, or past an ill-formed sequence with c negative. In
            // "a\xFFB" the middle step gives i - start = 1, so one byte is copied and decoding
            // resumes at B.
            U8_NEXT(bytes, i, length, c);
            if (c < 0) {
                // Not UTF-8: the bytes pass through unchanged.
                buffer_.append(text, start, i - start);
            } else if (c < 0x80) {
                // The first pass stopped at the first non-ASCII byte, so capitals after it, like
                // the Z of "XYÀZ", are lowered here without a call into ICU.
                buffer_.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
            } else {
                append_lower(c, buffer_);
            }
        }
        // The old text's storage serves as the buffer for the next token.
        std::swap(text, buffer_);
        return true;
    }

  private:
    std::string buffer_;
};

// libstemmer's algorithm names.
const char* stemmer_algorithm(StemmerLanguage language) {
    // Indexed by the enum's value, from Arabic at 0 to Turkish at 17, so a language added to
    // StemmerLanguage needs its name at the same place here.
    static constexpr const char* NAMES[] = {
        "arabic",   "danish",  "dutch",     "english", "finnish",   "french",
        "german",   "greek",   "hungarian", "italian", "norwegian", "portuguese",
        "romanian", "russian", "spanish",   "swedish", "tamil",     "turkish",
    };
    return NAMES[static_cast<size_t>(language)];
}

struct StemmerDeleter {
    void operator()(sb_stemmer* stemmer) const { sb_stemmer_delete(stemmer); }
};

class StemmerStream final : public WrappingStream {
  public:
    StemmerStream(BoxTokenStream tail, StemmerLanguage language)
        : WrappingStream(std::move(tail)),
          stemmer_(sb_stemmer_new(stemmer_algorithm(language), nullptr)) {
        // libstemmer answers null for an algorithm name it does not know. The null encoding passed
        // above selects UTF-8.
        QX_CHECK(stemmer_ != nullptr, std::string("cannot create the Snowball stemmer for ") +
                                          stemmer_algorithm(language));
    }

    bool advance() override {
        if (!tail_->advance()) {
            return false;
        }
        std::string& text = tail_->token_mut().text;
        // The library takes the length as an int, and the cast below would mangle a larger size.
        QX_CHECK(text.size() <= INT_MAX, "token too long for the stemmer");
        const sb_symbol* stem =
            sb_stemmer_stem(stemmer_.get(), reinterpret_cast<const sb_symbol*>(text.data()),
                            static_cast<int>(text.size()));
        QX_CHECK(stem != nullptr, "the Snowball stemmer ran out of memory");
        // The stem sits in the stemmer's own buffer, which its next call overwrites, so it is
        // copied out now. The length refers to the latest stemming and has to be read after it.
        text.assign(reinterpret_cast<const char*>(stem),
                    static_cast<size_t>(sb_stemmer_length(stemmer_.get())));
        return true;
    }

  private:
    std::unique_ptr<sb_stemmer, StemmerDeleter> stemmer_;
};

}  // namespace

std::unique_ptr<TokenFilter> RemoveLongFilter::box_clone() const {
    return std::make_unique<RemoveLongFilter>(limit_);
}

BoxTokenStream RemoveLongFilter::transform(BoxTokenStream stream) const {
    return std::make_unique<RemoveLongStream>(std::move(stream), limit_);
}

std::unique_ptr<TokenFilter> LowerCaser::box_clone() const {
    return std::make_unique<LowerCaser>();
}

BoxTokenStream LowerCaser::transform(BoxTokenStream stream) const {
    return std::make_unique<LowerCaserStream>(std::move(stream));
}

std::unique_ptr<TokenFilter> Stemmer::box_clone() const {
    return std::make_unique<Stemmer>(language_);
}

BoxTokenStream Stemmer::transform(BoxTokenStream stream) const {
    return std::make_unique<StemmerStream>(std::move(stream), language_);
}

}  // namespace quarrix
