// The SpartaDOS editor keeps the directories it parsed while their sectors
// stay as they were: after every change its view must be the one an
// editor opened afresh on the same disk finds.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "filesystems/writer.h"
#include "fs_fixtures.h"

namespace {

using atarifs::Disk;
using atarifs::Editor;
using atarifs::EntryInfo;
using fsfix::pattern;

/// Every directory's entries (name, size, directory flag) as `editor` lists them.
std::map<std::string, std::vector<std::string>> tree(const Editor& editor) {
    std::map<std::string, std::vector<std::string>> out;
    std::vector<std::string> pending = {""};
    while (!pending.empty()) {
        const std::string dir = pending.back();
        pending.pop_back();
        std::vector<EntryInfo> entries;
        EXPECT_TRUE(editor.list(dir, entries).ok()) << dir;
        auto& names = out[dir];
        for (const EntryInfo& e : entries) {
            names.push_back(e.name + (e.directory ? "/" : " " + std::to_string(e.size)));
            if (e.directory) pending.push_back(dir.empty() ? e.name : dir + "/" + e.name);
        }
    }
    return out;
}

void expectFreshView(Disk& disk, const Editor& editor, const std::string& step) {
    Disk copy = disk;
    atarifs::Status status;
    const auto fresh = Editor::open(copy, status);
    ASSERT_TRUE(fresh) << step << ": " << status.message;
    EXPECT_EQ(tree(editor), tree(*fresh)) << step;
    EXPECT_EQ(editor.freeSectors(), fresh->freeSectors()) << step;
    EXPECT_TRUE(editor.check().empty()) << step;
}

atarifs::AddOptions overwriting() {
    atarifs::AddOptions options;
    options.overwrite = true;
    return options;
}

TEST(SpartaDirectoryCache, EveryChangeIsSeenAsAFreshEditorSeesIt) {
    atarifs::FormatOptions options;
    options.density = 'D';
    options.format = 'S';
    atarifs::Status status;
    Disk disk = atarifs::formatDisk(options, status);
    ASSERT_TRUE(status.ok()) << status.message;
    auto editor = Editor::open(disk, status);
    ASSERT_TRUE(editor) << status.message;

    ASSERT_TRUE(editor->makeDirectory("A", {}).ok());
    ASSERT_TRUE(editor->makeDirectory("B", {}).ok());
    expectFreshView(disk, *editor, "two directories");
    // 30 entries outgrow a directory's first data sector several times.
    for (int i = 0; i < 30; ++i) {
        const std::string name = "A/F" + std::to_string(i) + ".DAT";
        ASSERT_TRUE(editor->addFile(name, pattern(100 + i * 50, i), {}).ok()) << name;
        std::vector<EntryInfo> entries;
        ASSERT_TRUE(editor->list("A", entries).ok());
        ASSERT_EQ(entries.size(), static_cast<std::size_t>(i + 1)) << name;
    }
    expectFreshView(disk, *editor, "a grown directory");

    const std::vector<std::pair<const char*, atarifs::Status (*)(Editor&)>> steps = {
        {"a file replaced",
         [](Editor& e) { return e.addFile("A/F3.DAT", pattern(9000, 1), overwriting()); }},
        {"a file moved to B", [](Editor& e) { return e.move("A/F4.DAT", "B/G4.DAT", false); }},
        {"a directory renamed", [](Editor& e) { return e.rename("A", "C"); }},
        {"a directory moved into another", [](Editor& e) { return e.move("B", "C/B", false); }},
        {"files deleted",
         [](Editor& e) {
             for (int i = 5; i < 15; ++i)
                 if (auto st = e.deleteFile("C/F" + std::to_string(i) + ".DAT"); !st) return st;
             return atarifs::Status{};
         }},
        {"deleted places taken again",
         [](Editor& e) { return e.addFile("C/NEW.DAT", pattern(700, 2), {}); }},
        {"a locked entry", [](Editor& e) { return e.setLocked("C/F20.DAT", true); }},
        {"an emptied directory removed",
         [](Editor& e) {
             if (auto st = e.deleteFile("C/B/G4.DAT"); !st) return st;
             return e.removeDirectory("C/B");
         }},
    };
    for (const auto& [step, run] : steps) {
        const atarifs::Status st = run(*editor);
        ASSERT_TRUE(st.ok()) << step << ": " << st.message;
        expectFreshView(disk, *editor, step);
    }
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(editor->readFile("C/F3.DAT", bytes).ok());
    EXPECT_EQ(bytes, pattern(9000, 1));
    // A refused change leaves the kept directories as they were.
    EXPECT_EQ(editor->addFile("C/HUGE.DAT", pattern(400000, 3), {}).kind,
              atarifs::ErrorKind::kNoRoom);
    expectFreshView(disk, *editor, "a refused add");
}

// A directory far larger than any DOS writes (a damaged or hostile disk)
// changed by many operations in one editor: each finds its entry and its
// free place from what was kept, and the result is the one a fresh editor
// reads, with the freed sectors counted.
TEST(SpartaDirectoryCache, ManyDeletesInOneLargeDirectoryLeaveItClean) {
    constexpr int kFiles = 6000;
    fsfix::SpartaWriter w(65535, 256);
    for (int i = 0; i < kFiles; ++i)
        w.addFile(0, "F" + std::to_string(i), "DAT",
                  i % 500 == 0 ? pattern(300, i) : fsfix::Bytes{});
    // A name twice (no DOS writes one): the first is found, then the second.
    w.addFile(0, "TWICE", "", pattern(10, 1));
    w.addFile(0, "TWICE", "", pattern(20, 2));
    w.finish();
    Disk disk = Disk::copyOf(w.disk);
    atarifs::Status status;
    auto editor = Editor::open(disk, status);
    ASSERT_TRUE(editor) << status.message;
    const std::uint32_t freeBefore = editor->freeSectors();

    std::uint32_t freed = 0;
    for (int i = 0; i < kFiles; ++i) {
        if (i % 3 == 0) continue;
        const std::string name = "F" + std::to_string(i) + ".DAT";
        ASSERT_TRUE(editor->deleteFile(name).ok()) << name;
        freed += i % 500 == 0 ? 3 : 1;  // a map, and two data sectors for 300 bytes
        EXPECT_EQ(editor->deleteFile(name).kind, atarifs::ErrorKind::kNotFound) << name;
    }
    EXPECT_EQ(editor->freeSectors(), freeBefore + freed);
    expectFreshView(disk, *editor, "4000 deletes");

    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(editor->readFile("TWICE", bytes).ok());
    EXPECT_EQ(bytes, pattern(10, 1));
    ASSERT_TRUE(editor->deleteFile("TWICE").ok());
    ASSERT_TRUE(editor->readFile("TWICE", bytes).ok());
    EXPECT_EQ(bytes, pattern(20, 2));

    // New entries take the first deleted places, in order.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(editor->addFile("NEW" + std::to_string(i), pattern(50, i), {}).ok());
    std::vector<EntryInfo> entries;
    ASSERT_TRUE(editor->list("", entries).ok());
    ASSERT_GE(entries.size(), 6u);
    const std::vector<std::string> start = {entries[0].name, entries[1].name, entries[2].name,
                                            entries[3].name, entries[4].name, entries[5].name};
    EXPECT_EQ(start,
              (std::vector<std::string>{"F0.DAT", "NEW0", "NEW1", "F3.DAT", "NEW2", "F6.DAT"}));
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(kFiles / 3 + 1 + 3));
    expectFreshView(disk, *editor, "adds into deleted places");
}

}  // namespace
