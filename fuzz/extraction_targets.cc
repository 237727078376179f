// The application's readers of document parts: the XML pull reader over arbitrary text, and
// the Office extraction over arbitrary archives or over arbitrary XML parts packed into a
// well-formed archive (so that the mutations reach the walks, not only the ZIP reader).
#include <string>
#include <vector>

#include <fmt/format.h>

#include "src/idx_store/content_extraction.h"
#include "src/platform/xml/xml_reader.h"
#include "src/platform/zip/zip_writer_testing.h"

#include "fuzz/fuzz_targets.h"
#include "fuzz/target_list.h"

namespace quarrix::fuzz {
namespace {

namespace xml = vorlix::platform::xml;
namespace extraction = vorlix::idx_store::content_extraction;
using vorlix::platform::zip::testing::Method;
using vorlix::platform::zip::testing::ZipWriter;

bool is_ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// White space at the ends would mean the extraction forgot to trim.
bool trimmed(std::string_view text) {
    return text.empty() || (!is_ascii_space(text.front()) && !is_ascii_space(text.back()));
}

// Parts separated by this line go to the entries below, in order.
constexpr std::string_view PART_BREAK = "\n--\n";
constexpr std::string_view PART_NAMES[] = {
    "word/document.xml",     "xl/sharedStrings.xml",     "xl/worksheets/sheet1.xml",
    "ppt/slides/slide1.xml", "xl/worksheets/sheet2.xml", "ppt/slides/slide2.xml",
};

std::string pack_parts(std::string_view input) {
    ZipWriter writer;
    size_t part = 0;
    while (part < std::size(PART_NAMES)) {
        const size_t cut = input.find(PART_BREAK);
        writer.add(std::string(PART_NAMES[part++]), input.substr(0, cut), Method::Stored);
        if (cut == std::string_view::npos) {
            break;
        }
        input.remove_prefix(cut + PART_BREAK.size());
    }
    return writer.finish();
}

}  // namespace

bool run_xml_reader(Bytes input) {
    const std::string_view text = as_text(input);
    xml::PullReader reader(text);
    std::vector<std::string> open;
    while (true) {
        auto event = reader.next();
        if (!event) {
            if (reader.next()->kind != xml::EventKind::Eof) {
                fault("a reader went on after its error");
            }
            return false;
        }
        switch (event->kind) {
            case xml::EventKind::Start:
                if (event->text.empty()) {
                    fault("a start tag without a name");
                }
                if (auto value = xml::find_attribute(event->attributes, "t");
                    value && event->attributes.find(*value) == std::string_view::npos) {
                    fault("an attribute value that is not in the tag");
                }
                open.emplace_back(event->text);
                break;
            case xml::EventKind::End:
                if (open.empty() || open.back() != event->text) {
                    fault("an end tag that does not match its start tag");
                }
                open.pop_back();
                break;
            case xml::EventKind::Text:
                if (event->text.empty()) {
                    fault("an empty text event");
                }
                break;
            case xml::EventKind::Eof:
                if (reader.next()->kind != xml::EventKind::Eof) {
                    fault("events after the end");
                }
                return true;
        }
    }
}

Seeds xml_reader_seeds() {
    return {
        to_vec("<?xml version=\"1.0\"?><w:document><w:body><w:p><w:r><w:t>Hello</w:t></w:r>"
               "</w:p><w:p/></w:body></w:document>"),
        to_vec("\xEF\xBB\xBF<!DOCTYPE a [<!ENTITY e \"v\">]><a t=\"s\" r='A1'>&lt;&#65;&#x4e2d;"
               "<!-- c --><![CDATA[x]]><?pi?>&bad;</a>"),
        to_vec(
            "<sst><si><r><t>bold</t></r><r><t xml:space=\"preserve\"> plain </t></r></si></sst>"),
        to_vec("<a><b>left open"),
    };
}

bool run_office_extraction(Bytes input) {
    if (input.empty()) {
        return false;
    }
    // The first byte chooses between the bytes as an archive and the bytes as its parts.
    const bool as_parts = input[0] % 2 == 0;
    const std::string_view rest = as_text(input.subspan(1));
    auto bytes = std::make_shared<const std::string>(as_parts ? pack_parts(rest) : rest);
    bool any = false;
    for (std::string_view ext : {"docx", "xlsx", "pptx"}) {
        // A small cap keeps one run quick; the cap's own checks run all the same.
        const std::string text = extraction::extract_document_bytes("fuzz", ext, bytes, 1 << 20);
        if (!trimmed(text)) {
            fault("extracted text that is not trimmed");
        }
        any = any || !text.empty();
    }
    return any;
}

Seeds office_extraction_seeds() {
    auto with_mode = [](char mode, std::string bytes) {
        std::vector<uint8_t> out{static_cast<uint8_t>(mode)};
        out.insert(out.end(), bytes.begin(), bytes.end());
        return out;
    };
    const std::string parts = fmt::format(
        "<w:document><w:p><w:t>Hello</w:t></w:p></w:document>{0}<sst><si><t>abc</t></si></sst>"
        "{0}<worksheet><row><c t=\"s\"><v>0</v></c><c><v>42</v></c></row></worksheet>{0}"
        "<p:sld><a:p><a:t>slide</a:t></a:p></p:sld>",
        PART_BREAK);
    return {
        with_mode(0, parts),
        with_mode(1,
                  ZipWriter()
                      .add("word/document.xml", "<w:p><w:t>deflated</w:t></w:p>")
                      .add("xl/worksheets/sheet1.xml", "<row><c><v>1</v></c></row>", Method::Zstd)
                      .add("ppt/slides/slide1.xml", "<a:t>b</a:t>", Method::Bzip2)
                      .finish()),
    };
}

}  // namespace quarrix::fuzz
