// The folder field's rules, without a toolkit: an insertion keeps its first
// line, and a drop of files or folders gives the first one's folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "FolderFieldRules.h"

namespace {

namespace fs = std::filesystem;

TEST(FolderFieldRules, AnInsertionKeepsOnlyItsFirstLine)
{
    struct Case {
        const char* name;
        std::u16string text;  // with the insertion in it
        std::ptrdiff_t cursor;
        std::u16string kept;
        std::ptrdiff_t keptCursor;
    };
    const std::vector<Case> cases = {
        {"no break", u"/tmp/a", 3, u"/tmp/a", 3},
        {"pasted at the end", u"/tmp/one\n/tmp/two", 17, u"/tmp/one", 8},
        {"pasted inside: what followed stays", u"/a/x\ny/b", 6, u"/a/x/b", 4},
        {"CR LF", u"/x\r\n", 4, u"/x", 2},
        {"a line separator", u"/x\u2028y", 4, u"/x", 2},
        {"a paragraph separator", u"/x\u2029y", 4, u"/x", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string text = c.text;
        std::ptrdiff_t cursor = c.cursor;
        KeepFirstLineOfInsertion(text, cursor);
        EXPECT_EQ(text, c.kept);
        EXPECT_EQ(cursor, c.keptCursor);
    }
}

TEST(FolderFieldRules, ADropGivesTheFolderOfItsFirstItem)
{
    const auto unique = std::chrono::steady_clock::now().time_since_epoch().count();
    const fs::path root = fs::temp_directory_path() / ("folder-field-rules-" + std::to_string(unique));
    fs::create_directories(root / "pictures" / "inner");
    std::ofstream(root / "pictures" / "a.jpg") << "x";
    const std::u16string pictures = (root / "pictures").u16string();

    EXPECT_EQ(FolderOfDroppedItem((root / "pictures" / "a.jpg").u16string()), pictures);  // a file: its folder
    EXPECT_EQ(FolderOfDroppedItem((root / "pictures" / "inner" / "").u16string()),
              (root / "pictures" / "inner").u16string());  // a folder: itself, no trailing separator
    EXPECT_EQ(FolderOfDroppedItem((root / "pictures" / "inner" / ".." / ".").u16string()), pictures);
    const fs::path top = root.root_path();  // the root keeps its separator
    EXPECT_EQ(FolderOfDroppedItem(top.u16string()), fs::path(top).make_preferred().u16string());

    const std::vector<std::u16string> files = {(root / "pictures" / "a.jpg").u16string(),
                                               (root / "pictures" / "inner").u16string()};
    EXPECT_TRUE(IsFolderDrop(files));
    EXPECT_EQ(FolderOfDrop(files), pictures);
    const std::vector<std::u16string> notLocalFirst = {u"", (root / "pictures").u16string()};
    EXPECT_FALSE(IsFolderDrop(notLocalFirst));
    EXPECT_EQ(FolderOfDrop(notLocalFirst), std::nullopt);
    EXPECT_EQ(FolderOfDrop({}), std::nullopt);

    fs::remove_all(root);
}

}  // namespace
