// Writes small PDF documents for tests: each line of text in a Type0 font whose ToUnicode
// map gives the characters back, without any embedded font program, so the text comes out
// of the map alone.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace vorlix::platform::pdf::testing {

// The code points of UTF-8 text (valid UTF-8 only).
inline std::vector<uint32_t> code_points(std::string_view text) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        // The lead byte tells the length, and the mask keeps its payload bits. For E4 B8 AD the
        // length is 3 and the mask 0x0F, leaving 4; the next two bytes add six bits each, giving
        // 0x138 and then 0x4E2D.
        const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint32_t c = length == 1 ? b : b & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            c = (c << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        }
        out.push_back(c);
        i += length;
    }
    return out;
}

// One page holding `lines` top to bottom; characters of the Basic Multilingual Plane only.
inline std::string pdf_with_lines(const std::vector<std::string>& lines) {
    // Characters are numbered from 1 in order of first use, and a repeated one keeps its number:
    // "Hello" is written as 0001 0002 0003 0003 0004.
    std::map<uint32_t, uint16_t> cids;
    std::string content = "BT\n/F1 24 Tf\n";
    // The page is 792 units high and a line takes 40, so the 19th line has its baseline at 0 and
    // later ones fall off the page.
    int y = 720;
    for (const std::string& line : lines) {
        // `Tm` sets an absolute position, so a line does not depend on where the last one ended.
        content += fmt::format("1 0 0 1 72 {} Tm\n<", y);
        for (uint32_t c : code_points(line)) {
            auto [it, added] = cids.try_emplace(c, static_cast<uint16_t>(cids.size() + 1));
            content += fmt::format("{:04X}", it->second);
        }
        content += "> Tj\n";
        y -= 40;
    }
    content += "ET\n";

    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    cmap += fmt::format("{} beginbfchar\n", cids.size());
    // Maps the numbers used in the content stream back to characters; without it they would mean
    // nothing to a reader, as the font is not embedded.
    for (const auto& [c, cid] : cids) {
        cmap += fmt::format("<{:04X}> <{:04X}>\n", cid, c);
    }
    cmap += "endbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

    // The object at index i gets number i + 1, and references such as "5 0 R" are written by hand,
    // so adding or moving an entry means renumbering them.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        " /Resources << /Font << /F1 5 0 R >> >> >>",
        fmt::format("<< /Length {} >>\nstream\n{}endstream", content.size(), content),
        "<< /Type /Font /Subtype /Type0 /BaseFont /NoSuchFont /Encoding /Identity-H"
        " /DescendantFonts [6 0 R] /ToUnicode 7 0 R >>",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /NoSuchFont"
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
        " /FontDescriptor 8 0 R /DW 600 /CIDToGIDMap /Identity >>",
        fmt::format("<< /Length {} >>\nstream\n{}endstream", cmap.size(), cmap),
        "<< /Type /FontDescriptor /FontName /NoSuchFont /Flags 4 /FontBBox [0 -200 1000 900]"
        " /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>",
    };
    // The bytes above 0x7F in the second line mark the file as binary.
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the position of the object's first byte,
        // as the cross-reference table needs.
        offsets.push_back(out.size());
        out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
    }
    const size_t xref = out.size();
    out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
    // A table entry must be exactly 20 bytes, so the space before the line break belongs to it.
    // The entry written above is object 0, the head of the free list, which is why the sizes count
    // one more than `objects`.
    for (size_t offset : offsets) {
        out += fmt::format("{:010} 00000 n \n", offset);
    }
    out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                       objects.size() + 1, xref);
    return out;
}

}  // namespace vorlix::platform::pdf::testing
