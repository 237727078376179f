/*
 * Pins the exact JSON text of a file record and of both search result shapes, so a changed key
 * name, key order or space fails the test.
 */
#include <gtest/gtest.h>

#include "src/file_view.h"
#include "src/ui/json_writer.h"

namespace vorlix::file_view {
namespace {

template <class T>
std::string json(const T& value) {
    ui::JsonWriter writer;
    write_json(writer, value);
    // Checked before the text is taken: a string that is not UTF-8 sets the error and leaves the
    // output unfinished.
    EXPECT_FALSE(writer.error().has_value());
    return writer.take();
}

// The quote in this path and the line break in FILE's snippet exercise escaping; nullopt must come
// out as null.
const FileView FOLDER{"C:/a\"b/dir", "dir", 1, 2, 4096, true, std::nullopt};
const FileView FILE{"/h/n.txt", "n.txt", 12, 1700000000, 5, false, "x\ny"};

TEST(FileViewJson, RecordsAreCompactInKeyOrder) {
    EXPECT_EQ(json(FOLDER),
              R"({"abs_path":"C:/a\"b/dir","name":"dir","created_at":1,"mod_at":2,"size":4096,)"
              R"("is_dir":true,"content_snippet":null})");
    const std::string file_json =
        R"({"abs_path":"/h/n.txt","name":"n.txt","created_at":12,"mod_at":1700000000,"size":5,)"
        R"("is_dir":false,"content_snippet":"x\ny"})";
    EXPECT_EQ(json(FILE), file_json);
    EXPECT_EQ(json(SearchResult{{FILE}, "n txt"}),
              R"({"file_view":[)" + file_json + R"(],"tokenized":"n txt"})");
    // An empty result still writes both keys, with an empty array rather than null.
    EXPECT_EQ(json(SearchResult{}), R"({"file_view":[],"tokenized":""})");
    EXPECT_EQ(json(PaginatedSearchResult{1, 20, 7, {FILE, FILE}, "k"}),
              R"({"page_no":1,"page_size":20,"total":7,"rows":[)" + file_json + "," + file_json +
                  R"(],"tokenized":"k"})");
}

}  // namespace
}  // namespace vorlix::file_view
