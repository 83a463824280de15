// The tree of a mount that can be written, over the index it keeps: nodes
// changed, removed, renamed away and back, and made anew where a member of
// the index stood are found where they are now and nowhere else, and a
// tree nothing has changed holds no more than a number a member.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "mount/edit_tree.h"
#include "qdv/archive.h"
#include "support/archive_builder.h"
#include "support/tool_run.h"

namespace {

using qdv::mount::no_node;
using qdv::mount::NodeKind;
using qdv::mount::root_node;

struct NoNotes : qdv::mount::IndexNotes {
  void left_out(const qdv::Entry&, qdv::mount::LeftOut, qdv::TreeVerdict, std::size_t) override {}
  void damaged(const qdv::Entry&) override {}
};

// The edit tree of an archive of `names`, started as the mount starts it:
// the index folds names, each file shown is the member of its place.
struct Edited {
  fixture::ScratchDirectory scratch;
  qdv::ArchiveFile file;
  qdv::mount::EditTree tree;

  Edited(const std::vector<std::string>& names, bool fold_lookups) {
    fixture::Archive archive;
    for (const std::string& name : names)
      archive.members.push_back({.name = name, .data = name});
    std::string path = scratch / "a.qdv";
    EXPECT_TRUE(fixture::write_file(path, fixture::build_archive(archive)));
    EXPECT_EQ(qdv::open_archive_file(path.c_str(), file).status, qdv::ArchiveOpen::Opened);
    qdv::EntryReader reader;
    EXPECT_EQ(reader.open(file), qdv::TableStatus::Ready);
    qdv::mount::TreeIndex index;
    NoNotes notes;
    index.start(true);
    EXPECT_EQ(index.add_layer(reader, file.length, 0, notes), qdv::TableStatus::Ready);
    EXPECT_EQ(index.finish(), qdv::TableStatus::Ready);
    std::vector<std::uint32_t> shown(index.size(), qdv::mount::no_record);
    EXPECT_EQ(reader.open(file), qdv::TableStatus::Ready);
    qdv::Entry entry;
    while (reader.next(entry)) {
      std::uint32_t node = index.file_of(qdv::stored_name(*entry.record));
      if (node != no_node) shown[node] = entry.index;
    }
    tree.start(std::move(index), std::move(shown), fold_lookups, timespec{});
  }

  // Every live path, directories with a '/' after, sorted.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    std::function<void(std::uint32_t, const std::string&)> walk = [&](std::uint32_t directory,
                                                                      const std::string& above) {
      for (std::uint32_t place = 0; place < tree.places(directory); ++place) {
        std::uint32_t child = tree.child_at(directory, place);
        if (child == no_node) continue;
        qdv::mount::NodeFacts facts = tree.facts(child);
        EXPECT_TRUE(facts.alive) << above << facts.name;
        EXPECT_EQ(facts.parent, directory) << above << facts.name;
        std::string path = above + std::string(facts.name);
        if (facts.kind == NodeKind::Directory) {
          out.push_back(path + "/");
          walk(child, path + "/");
        } else {
          out.push_back(path);
        }
      }
    };
    walk(root_node, "");
    std::sort(out.begin(), out.end());
    return out;
  }

  std::uint32_t parent_of(const std::string& path) const {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? root_node : tree.find_path(path.substr(0, slash));
  }
  static std::string leaf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
  int rename(const std::string& from, const std::string& to) {
    std::uint32_t replaced = no_node;
    return tree.rename(parent_of(from), leaf(from), parent_of(to), leaf(to), false, &replaced);
  }
  int remove(const std::string& path, bool directory = false) {
    return tree.remove(parent_of(path), leaf(path), directory);
  }
  int make_file(const std::string& path) {
    std::uint32_t made = no_node;
    return tree.make_file(parent_of(path), leaf(path), 0644, 7, &made);
  }
  int make_directory(const std::string& path) {
    std::uint32_t made = no_node;
    return tree.make_directory(parent_of(path), leaf(path), 0755, &made);
  }
};

const std::vector<std::string> members = {"README.TXT", "MAPS\\A1\\TOWN.DAT", "MAPS\\A1\\FARM.DAT",
                                          "MAPS\\B2\\CAVE.DAT", "SOUNDS\\BELL.WAV"};

} // namespace

// Each sequence of changes, then the tree as a listing and as lookups see
// it: what the index holds at a place must not answer once its node has
// left it, and must answer again once it is back.
TEST(EditTree, ChangesOverTheIndexAreFoundWhereTheyAreNow) {
  struct Case {
    const char* what;
    std::function<void(Edited&)> changes;
    std::vector<std::string> paths;
    std::vector<std::string> gone; // not found by lookups
  };
  const std::vector<Case> cases = {
      {"removed, then made anew in another case",
       [](Edited& x) {
         EXPECT_EQ(x.remove("README.TXT"), 0);
         EXPECT_EQ(x.make_file("readme.txt"), 0);
       },
       {"MAPS/", "MAPS/A1/", "MAPS/A1/FARM.DAT", "MAPS/A1/TOWN.DAT", "MAPS/B2/", "MAPS/B2/CAVE.DAT",
        "SOUNDS/", "SOUNDS/BELL.WAV", "readme.txt"},
       {"README.TXT"}},
      {"renamed away and back",
       [](Edited& x) {
         EXPECT_EQ(x.rename("MAPS/A1/TOWN.DAT", "SOUNDS/TOWN.DAT"), 0);
         EXPECT_EQ(x.rename("SOUNDS/TOWN.DAT", "MAPS/A1/TOWN.DAT"), 0);
       },
       {"MAPS/", "MAPS/A1/", "MAPS/A1/FARM.DAT", "MAPS/A1/TOWN.DAT", "MAPS/B2/", "MAPS/B2/CAVE.DAT",
        "README.TXT", "SOUNDS/", "SOUNDS/BELL.WAV"},
       {"SOUNDS/TOWN.DAT"}},
      {"a directory moved a level down, its members with it",
       [](Edited& x) { EXPECT_EQ(x.rename("MAPS/A1", "SOUNDS/A1"), 0); },
       {"MAPS/", "MAPS/B2/", "MAPS/B2/CAVE.DAT", "README.TXT", "SOUNDS/", "SOUNDS/A1/",
        "SOUNDS/A1/FARM.DAT", "SOUNDS/A1/TOWN.DAT", "SOUNDS/BELL.WAV"},
       {"MAPS/A1", "MAPS/A1/TOWN.DAT"}},
      {"a file renamed over another, which goes",
       [](Edited& x) { EXPECT_EQ(x.rename("MAPS/A1/FARM.DAT", "MAPS/A1/TOWN.DAT"), 0); },
       {"MAPS/", "MAPS/A1/", "MAPS/A1/TOWN.DAT", "MAPS/B2/", "MAPS/B2/CAVE.DAT", "README.TXT",
        "SOUNDS/", "SOUNDS/BELL.WAV"},
       {"MAPS/A1/FARM.DAT"}},
      {"a directory emptied and removed, one of its name made where it was",
       [](Edited& x) {
         EXPECT_EQ(x.remove("MAPS/B2", true), ENOTEMPTY);
         EXPECT_EQ(x.remove("MAPS/B2/CAVE.DAT"), 0);
         EXPECT_EQ(x.remove("MAPS/B2", true), 0);
         EXPECT_EQ(x.make_directory("MAPS/B2"), 0);
         EXPECT_EQ(x.make_file("MAPS/B2/NEW.DAT"), 0);
       },
       {"MAPS/", "MAPS/A1/", "MAPS/A1/FARM.DAT", "MAPS/A1/TOWN.DAT", "MAPS/B2/", "MAPS/B2/NEW.DAT",
        "README.TXT", "SOUNDS/", "SOUNDS/BELL.WAV"},
       {"MAPS/B2/CAVE.DAT"}},
      {"names that fold like one there are refused, the index's and the new",
       [](Edited& x) {
         EXPECT_EQ(x.make_file("MAPS/A1/town.dat"), EEXIST);
         EXPECT_EQ(x.make_file("MAPS/NEW.DAT"), 0);
         EXPECT_EQ(x.make_file("MAPS/new.dat"), EEXIST);
         EXPECT_EQ(x.rename("README.TXT", "MAPS/New.Dat"), 0);
       },
       {"MAPS/", "MAPS/A1/", "MAPS/A1/FARM.DAT", "MAPS/A1/TOWN.DAT", "MAPS/B2/", "MAPS/B2/CAVE.DAT",
        "MAPS/New.Dat", "SOUNDS/", "SOUNDS/BELL.WAV"},
       {"README.TXT", "MAPS/NEW.DAT"}},
  };
  for (const Case& c : cases) {
    Edited x(members, false);
    c.changes(x);
    EXPECT_EQ(x.paths(), c.paths) << c.what;
    for (const std::string& path : c.paths) {
      std::string plain = path.back() == '/' ? path.substr(0, path.size() - 1) : path;
      EXPECT_NE(x.tree.find_path(plain), no_node) << c.what << ": " << plain;
    }
    for (const std::string& path : c.gone)
      EXPECT_EQ(x.tree.find_path(path), no_node) << c.what << ": " << path;
  }
}

TEST(EditTree, ACaseOnlyRenameIsFoundInItsNewSpellingAloneUnlessLookupsFold) {
  for (bool fold : {false, true}) {
    Edited x(members, fold);
    std::uint32_t node = x.tree.find_path("SOUNDS/BELL.WAV");
    ASSERT_EQ(x.rename("SOUNDS/BELL.WAV", "SOUNDS/Bell.wav"), 0);
    EXPECT_EQ(x.tree.find_path("SOUNDS/Bell.wav"), node) << fold;
    EXPECT_EQ(x.tree.find_path("SOUNDS/BELL.WAV"), fold ? node : no_node) << fold;
    EXPECT_EQ(x.tree.facts(node).name, "Bell.wav");
    EXPECT_TRUE(x.tree.facts(node).moved);
  }
}

// A removal leaves its place in the listing empty, so that a listing under
// way loses no other name, and a new name takes a place after the rest.
TEST(EditTree, ListingPlacesStayWhereTheyWereAcrossChanges) {
  Edited x(members, false);
  std::uint32_t maps = x.tree.find_path("MAPS/A1");
  ASSERT_EQ(x.tree.places(maps), 2u);
  std::uint32_t second = x.tree.child_at(maps, 1);
  ASSERT_EQ(x.remove("MAPS/A1/" + std::string(x.tree.facts(x.tree.child_at(maps, 0)).name)), 0);
  ASSERT_EQ(x.make_file("MAPS/A1/NEW.DAT"), 0);
  ASSERT_EQ(x.tree.places(maps), 3u);
  EXPECT_EQ(x.tree.child_at(maps, 0), no_node);
  EXPECT_EQ(x.tree.child_at(maps, 1), second);
  EXPECT_EQ(x.tree.facts(x.tree.child_at(maps, 2)).name, "NEW.DAT");
}

// After a commit the files of the archive written read from their new
// offsets, the unchanged ones as much as the changed.
TEST(EditTree, TakingInTheWrittenArchiveMovesEveryFileItHolds) {
  Edited x(members, false);
  std::uint32_t readme = x.tree.find_path("README.TXT");
  std::uint32_t bell = x.tree.find_path("SOUNDS/BELL.WAV");
  x.tree.stage(bell, 3, 10);
  std::vector<std::int32_t> unstaged;
  x.tree.take_in_written({bell, no_node, readme}, {1000, 2000, 3000}, 0, &unstaged);
  EXPECT_EQ(unstaged, std::vector<std::int32_t>{3});
  qdv::mount::NodeFacts facts = x.tree.facts(readme);
  EXPECT_EQ(facts.offset, 3000u);
  EXPECT_EQ(facts.record, 2u);
  EXPECT_EQ(facts.stored_at, 2u);
  facts = x.tree.facts(bell);
  EXPECT_EQ(facts.offset, 1000u);
  EXPECT_EQ(facts.record, 0u);
  EXPECT_EQ(facts.staged, qdv::mount::not_staged);
  EXPECT_EQ(facts.length, 10u);
  // Not in the archive written: no member of it.
  EXPECT_EQ(x.tree.facts(x.tree.find_path("MAPS/B2/CAVE.DAT")).record, qdv::mount::no_record);
  EXPECT_FALSE(x.tree.changed());
}

TEST(EditTree, AnUnchangedTreeHoldsANumberAMemberBesideItsIndex) {
  std::vector<std::string> names;
  for (int i = 0; i < 20000; ++i) {
    std::string name = "D";
    name += std::to_string(i % 40);
    name += "\\F";
    name += std::to_string(i);
    names.push_back(name + ".DAT");
  }
  Edited x(names, false);
  std::size_t unchanged = x.tree.memory_bytes();
  EXPECT_LE(unchanged, 4 * x.tree.size());
  // One change costs its own record and its directory's, not the tree's.
  ASSERT_EQ(x.make_file("D7/NEW.DAT"), 0);
  EXPECT_LE(x.tree.memory_bytes() - unchanged, 8192u);
}
