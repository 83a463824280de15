// The Python module qdv._core: the archive, its members and the writer of a
// new one, on the library. The package qdv (qdv/__init__.py) gives them
// their Python shape; this file holds what must be fast or touches files.
// Every copy runs with the interpreter's lock released, so that threads
// read and write at once.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "extraction.h"
#include "frontend/verdict_words.h"
#include "frontend/worker_count.h"
#include "interruptible.h"
#include "member_table.h"
#include "module_error.h"
#include "new_archive.h"
#include "platform/host.h"
#include "qdv/check/check_members.h"
#include "qdv/check/member_findings.h"
#include "qdv/member_reader.h"
#include "qdv/name_pattern.h"

namespace py = pybind11;

namespace {

// A file or bytes staged to go into an archive under a stored name.
struct Put {
  std::string stored;
  StagedBytes bytes;
};

// A member as Python sees it: a value, readable after its archive is closed.
struct Member {
  std::shared_ptr<const MemberTable> table;
  std::uint32_t index = 0;
};

std::string charset_of(const py::object& names) {
  return names.is_none() ? std::string() : names.cast<std::string>();
}

void open_names(qdv::NameCharset& names, const std::string& charset) {
  if (!charset.empty() && names.open(charset) != qdv::CharsetOpen::Opened)
    fail(ErrorKind::RefusedName, charset, "unknown charset");
}

// A name as Python gives it: bytes as they are stored, or text, which is
// stored in the set of the names (UTF-8 without one).
std::string stored_of(const py::handle& name, const qdv::NameCharset& names) {
  if (py::isinstance<py::bytes>(name)) return name.cast<std::string>();
  if (!py::isinstance<py::str>(name)) throw py::type_error("a name is str or bytes");
  py::object encoded = py::reinterpret_steal<py::object>(
      PyUnicode_AsEncodedString(name.ptr(), "utf-8", "surrogateescape"));
  if (!encoded) throw py::error_already_set();
  std::string text = encoded.cast<std::string>();
  if (!names.converts()) return text;
  std::string stored;
  if (names.to_stored(text, stored) != qdv::NameConversion::Converted)
    fail(ErrorKind::RefusedName, text, "not a " + names.name() + " name");
  return stored;
}

// The name shown for stored bytes: decoded from the set, else the bytes as
// UTF-8 with what does not decode kept as lone surrogates (PEP 383), so that
// every name comes back to its bytes.
py::str shown_of(std::string_view stored, const qdv::NameCharset& names) {
  std::string shown;
  if (names.converts() &&
      names.to_display(reinterpret_cast<const unsigned char*>(stored.data()), stored.size(),
                       shown) == qdv::NameConversion::Converted) {
    stored = shown;
  }
  PyObject* text = PyUnicode_DecodeUTF8(stored.data(), static_cast<Py_ssize_t>(stored.size()),
                                        "surrogateescape");
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

py::bytes bytes_of(std::string_view bytes) { return py::bytes(bytes.data(), bytes.size()); }

// An archive opened for reading and editing.
class Archive {
public:
  Archive(std::string path, const py::object& names) : path_(std::move(path)) {
    charset_ = charset_of(names);
    py::gil_scoped_release unlocked;
    load();
  }

  void close() {
    std::shared_ptr<OpenFile> file = file_;
    py::gil_scoped_release unlocked;
    std::unique_lock hold(file->in_use);
    if (!file->closed) qdv::close_archive_file(file->archive);
    file->closed = true;
  }
  bool closed() const { return file_->closed; }
  const std::string& path() const { return path_; }
  std::uint32_t count() const { return table_->count(); }
  const std::shared_ptr<const MemberTable>& table() const { return table_; }
  const std::shared_ptr<OpenFile>& file() const { return file_; }

  py::list members() const {
    py::list members(table_->count());
    for (std::uint32_t i = 0; i < table_->count(); ++i)
      PyList_SET_ITEM(members.ptr(), i, py::cast(Member{table_, i}).release().ptr());
    return members;
  }

  // The member a name means (the last of its name), or None.
  py::object find(const py::handle& name) const {
    std::uint32_t member = table_->find(stored_of(name, table_->names));
    if (member == qdv::NameIndex::none) return py::none();
    return py::cast(Member{table_, member});
  }

  // The members whose shown names match any of `patterns`, in table order,
  // and the patterns that matched none.
  std::pair<std::vector<std::uint32_t>, std::vector<std::string>>
  select(const std::vector<std::string>& patterns) const {
    std::vector<std::uint32_t> chosen;
    std::vector<bool> used(patterns.size(), false);
    std::string shown;
    for (std::uint32_t i = 0; i < table_->count(); ++i) {
      std::string_view name = table_->stored_name(i);
      if (table_->names.converts()) {
        if (table_->names.to_display(reinterpret_cast<const unsigned char*>(name.data()),
                                     name.size(), shown) != qdv::NameConversion::Converted) {
          continue;
        }
        name = shown;
      }
      bool any = false;
      for (std::size_t p = 0; p < patterns.size(); ++p) {
        if (qdv::name_matches_pattern(
                patterns[p], reinterpret_cast<const unsigned char*>(name.data()), name.size())) {
          used[p] = any = true;
        }
      }
      if (any) chosen.push_back(i);
    }
    std::vector<std::string> unused;
    for (std::size_t p = 0; p < patterns.size(); ++p) {
      if (!used[p]) unused.push_back(patterns[p]);
    }
    return {chosen, unused};
  }

  // Every stored byte of a member.
  py::bytes read(const Member& member) const {
    const MemberTable::Facts& facts = member.table->facts(member.index);
    // A damaged member's length is no measure of what it holds: only the
    // bytes the file has are read, and the damage said.
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, facts.available);
    if (bytes == nullptr) throw py::error_already_set();
    py::bytes result = py::reinterpret_steal<py::bytes>(bytes);
    std::size_t got = 0;
    std::shared_ptr<OpenFile> file = file_of(member);
    {
      py::gil_scoped_release unlocked;
      std::shared_lock hold(file->in_use);
      refuse_closed(*file);
      std::unique_lock ahead(file->ahead_lock, std::try_to_lock);
      qdv::MemberReader reader(file->archive.file, facts.offset, facts.available,
                               ahead.owns_lock() ? &file->ahead : nullptr);
      char* into = PyBytes_AS_STRING(bytes);
      while (std::size_t piece = reader.read(into + got, facts.available - got))
        got += piece;
    }
    if (got < facts.length) {
      fail(ErrorKind::DamagedArchive,
           path_ + ": " + std::string(member.table->stored_name(member.index)),
           damaged_member_words(got, facts.length));
    }
    return result;
  }

  // Up to len(buffer) bytes of a member from `at` into `buffer`: how many,
  // 0 at its end.
  std::size_t read_into(const Member& member, std::uint64_t at, const py::buffer& buffer) const {
    py::buffer_info info = buffer.request(true);
    const MemberTable::Facts& facts = member.table->facts(member.index);
    if (at >= facts.length) return 0;
    std::uint64_t wanted = std::min<std::uint64_t>(static_cast<std::uint64_t>(info.size) *
                                                       static_cast<std::uint64_t>(info.itemsize),
                                                   facts.length - at);
    std::int64_t got = 0;
    std::shared_ptr<OpenFile> file = file_of(member);
    {
      py::gil_scoped_release unlocked;
      std::shared_lock hold(file->in_use);
      refuse_closed(*file);
      got = qdv::platform::read_at(file->archive.file, facts.offset + at, info.ptr,
                                   static_cast<std::size_t>(wanted));
    }
    if (got <= 0 && wanted > 0) {
      fail(ErrorKind::DamagedArchive,
           path_ + ": " + std::string(member.table->stored_name(member.index)),
           damaged_member_words(std::min<std::uint64_t>(facts.available, at), facts.length));
    }
    return static_cast<std::size_t>(got);
  }

  py::list extract(const std::vector<std::uint32_t>& members, const std::string& target,
                   unsigned workers) const {
    std::vector<ExtractFailure> failures;
    std::shared_ptr<OpenFile> file = file_;
    std::shared_ptr<const MemberTable> table = table_;
    run_interruptibly([&] {
      std::shared_lock hold(file->in_use);
      refuse_closed(*file);
      failures = extract_tree(*file, *table, members, target, workers);
    });
    py::list found;
    for (const ExtractFailure& failure : failures)
      found.append(
          py::make_tuple(bytes_of(failure.stored), bytes_of(failure.words), failure.host_error));
    return found;
  }

  py::list check() const {
    struct Collected : FindingSink {
      std::vector<std::pair<std::string, std::string>> findings;
      void add(std::string_view name, std::string_view finding) override {
        findings.emplace_back(name, finding);
      }
      // The exception ends the work; run_interruptibly() raises the
      // interpreter's in its place.
      void stop_if_interrupted() override {
        if (qdv::platform::interrupt_requested()) throw Interrupted{};
      }
      struct Interrupted {};
    } collected;
    std::shared_ptr<OpenFile> file = file_;
    std::shared_ptr<const MemberTable> table = table_;
    run_interruptibly([&] {
      std::shared_lock hold(file->in_use);
      refuse_closed(*file);
      const qdv::ArchiveFile& archive = file->archive;
      if (std::string finding = short_file_finding(archive.length); !finding.empty()) {
        collected.add(path_, finding);
        return;
      }
      // The table in memory already: the comparisons take it from there.
      MemberScratch scratch;
      MemberComparisons comparisons(archive, table->location());
      for (std::uint32_t i = 0; i < table->count(); ++i) {
        if ((i & 4095) == 0) collected.stop_if_interrupted();
        qdv::Entry entry = table->entry(i);
        report_member_alone(entry, table->location(), archive.length, table->names, collected,
                            scratch);
        comparisons.add(entry);
      }
      if (!comparisons.report(collected)) {
        fail(ErrorKind::DamagedArchive, path_,
             "damaged archive: the entry table could not be read to its end");
      }
    });
    py::list found;
    for (const auto& [name, finding] : collected.findings)
      found.append(py::make_tuple(bytes_of(name), bytes_of(finding)));
    return found;
  }

  // The header's bytes the format does not interpret.
  py::bytes header_extra() const {
    return bytes_of(
        {reinterpret_cast<const char*>(table_->header().bytes), qdv::entry_count_offset});
  }

  // Puts `items` (name, bytes or a path) in place of the members of their
  // names, new names at the end; with `rename`, a replaced member takes
  // the name as given, else it keeps its stored spelling.
  void update(const py::list& items, bool rename, unsigned workers) {
    auto fresh = std::make_unique<NewArchive>(path_);
    std::vector<Put> puts;
    std::unordered_map<std::string, std::size_t> by_key;
    for (const py::handle& item : items) {
      auto pair = item.cast<py::tuple>();
      std::string stored = stored_of(pair[0], table_->names);
      py::object data = pair[1];
      StagedBytes bytes;
      if (py::isinstance<py::bytes>(data) || py::isinstance<py::bytearray>(data) ||
          py::isinstance<py::memoryview>(data)) {
        py::buffer_info info = py::reinterpret_borrow<py::buffer>(data).request();
        py::gil_scoped_release unlocked;
        bytes = fresh->stage_bytes(info.ptr, static_cast<std::size_t>(info.size));
      } else {
        bytes = fresh->stage_file(py::str(data).cast<std::string>());
      }
      std::string key = qdv::name_key(stored);
      if (auto found = by_key.find(key); found != by_key.end()) {
        puts[found->second] = {stored, std::move(bytes)};
      } else {
        by_key.emplace(key, puts.size());
        puts.push_back({stored, std::move(bytes)});
      }
    }
    run_interruptibly([&] { put_in_place(puts, by_key, std::move(fresh), rename, workers); });
  }

  // Removes the members matching any of `patterns`; how many went. Nothing
  // is written when none matched.
  std::uint32_t remove(const std::vector<std::string>& patterns, unsigned workers) {
    std::uint32_t removed = 0;
    run_interruptibly([&] { removed = remove_matching(patterns, workers); });
    return removed;
  }

private:
  void put_in_place(std::vector<Put>& puts,
                    const std::unordered_map<std::string, std::size_t>& by_key,
                    std::unique_ptr<NewArchive> fresh, bool rename, unsigned workers) {
    // The name held first, so that what is read is what every earlier
    // edit left.
    qdv::ReplacingOutput out;
    open_output(out, path_);
    std::shared_ptr<OpenFile> now = open_file(path_);
    auto table = std::make_shared<MemberTable>();
    table->read(*now);
    fresh->carry_header(table->header());
    // The last member of each name given takes its file; earlier ones go,
    // as extraction would leave them.
    std::vector<bool> put_done(puts.size(), false);
    for (std::uint32_t i = 0; i < table->count(); ++i) {
      std::string_view name = table->stored_name(i);
      auto found = by_key.find(qdv::name_key(name));
      if (found == by_key.end()) {
        fresh->keep(now, *table, i, false);
      } else if (table->find(name) == i) {
        Put& put = puts[found->second];
        qdv::EntryRecord record = stored_record(*now, *table, i);
        fresh->add(rename ? put.stored : std::string(name), put.bytes, &record);
        put_done[found->second] = true;
      }
    }
    for (std::size_t p = 0; p < puts.size(); ++p) {
      if (!put_done[p]) fresh->add(puts[p].stored, puts[p].bytes);
    }
    fresh->write(out, workers);
    fresh.reset();
    reload();
  }

  std::uint32_t remove_matching(const std::vector<std::string>& patterns, unsigned workers) {
    std::shared_ptr<const MemberTable> shown_by = table_;
    qdv::ReplacingOutput out;
    open_output(out, path_);
    std::shared_ptr<OpenFile> now = open_file(path_);
    auto table = std::make_shared<MemberTable>();
    table->read(*now);
    NewArchive fresh(path_);
    fresh.carry_header(table->header());
    std::uint32_t removed = 0;
    std::string shown;
    for (std::uint32_t i = 0; i < table->count(); ++i) {
      std::string_view name = table->stored_name(i);
      // Patterns match the names as shown, as they do for the reading.
      if (shown_by->names.converts() &&
          shown_by->names.to_display(reinterpret_cast<const unsigned char*>(name.data()),
                                     name.size(), shown) == qdv::NameConversion::Converted) {
        name = shown;
      }
      bool matched = false;
      for (const std::string& pattern : patterns) {
        matched = matched ||
                  qdv::name_matches_pattern(
                      pattern, reinterpret_cast<const unsigned char*>(name.data()), name.size());
      }
      if (matched) {
        ++removed;
      } else {
        fresh.keep(now, *table, i, false);
      }
    }
    if (removed == 0) return 0;
    fresh.write(out, workers);
    reload();
    return removed;
  }

  // The file of the archive a member was listed from: this one, or the one
  // an edit replaced, while a read of it lasts.
  std::shared_ptr<OpenFile> file_of(const Member& member) const {
    std::shared_ptr<OpenFile> file = member.table->file.lock();
    if (!file) fail(ErrorKind::HostError, path_, "the archive is closed", EBADF);
    return file;
  }
  void refuse_closed(const OpenFile& file) const {
    if (file.closed) fail(ErrorKind::HostError, path_, "the archive is closed", EBADF);
  }
  // Opens the archive and reads its table, with the interpreter's lock
  // released; the caller holds it to put them in place.
  std::pair<std::shared_ptr<OpenFile>, std::shared_ptr<const MemberTable>> opened() const {
    std::shared_ptr<OpenFile> file = open_file(path_);
    auto table = std::make_shared<MemberTable>();
    open_names(table->names, charset_);
    table->read(*file);
    table->file = file;
    return {file, table};
  }
  void load() { std::tie(file_, table_) = opened(); }
  // After an edit, the archive that now stands at the path, in place of
  // the old one at once for the reads that follow.
  void reload() {
    auto [file, table] = opened();
    // The old file closes when the last read of it is done.
    py::gil_scoped_acquire locked;
    file_ = file;
    table_ = table;
  }

  std::string path_;
  std::string charset_;
  std::shared_ptr<OpenFile> file_;
  std::shared_ptr<const MemberTable> table_;
};

// A new archive being written, for qdv.create().
class Writer {
public:
  Writer(std::string path, const py::object& names) : path_(std::move(path)), fresh_(path_) {
    open_names(names_, charset_of(names));
  }

  void like(const Archive& archive) { fresh_.take_like(archive.table(), archive.file()); }

  void add_bytes(const py::handle& name, const py::buffer& data) {
    std::string stored = stored_of(name, names_);
    py::buffer_info info = data.request();
    py::gil_scoped_release unlocked;
    fresh_.add(stored, fresh_.stage_bytes(info.ptr, static_cast<std::size_t>(info.size)));
  }
  void add_file(const py::handle& name, const std::string& path) {
    std::string stored = stored_of(name, names_);
    py::gil_scoped_release unlocked;
    fresh_.add(stored, fresh_.stage_file(path));
  }
  void keep(const Member& member) {
    std::shared_ptr<OpenFile> file = member.table->file.lock();
    if (!file || file->closed) throw py::value_error("the member's archive is closed");
    py::gil_scoped_release unlocked;
    std::shared_lock hold(file->in_use);
    fresh_.keep(file, *member.table, member.index, true);
  }
  std::uint32_t count() const { return fresh_.count(); }

  void commit(unsigned workers) {
    if (done_) throw py::value_error("the archive is written already");
    done_ = true;
    run_interruptibly([&] {
      qdv::ReplacingOutput out;
      open_output(out, path_);
      fresh_.write(out, workers);
    });
  }

private:
  std::string path_;
  qdv::NameCharset names_;
  NewArchive fresh_;
  bool done_ = false;
};

const char* exception_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::HostError:
      return "HostError";
    case ErrorKind::DamagedArchive:
      return "DamagedArchive";
    case ErrorKind::RefusedName:
      return "RefusedName";
    case ErrorKind::MemberNotFound:
      return "MemberNotFound";
    case ErrorKind::NotWritten:
      return "NotWritten";
    case ErrorKind::ArchiveChanged:
      return "ArchiveChanged";
    case ErrorKind::SourceChanged:
      return "SourceChanged";
    case ErrorKind::NoMemory:
      break;
  }
  return "NoMemory";
}

} // namespace

PYBIND11_MODULE(_core, module) {
  module.doc() = "The qdv library's archive, members and writer; use the package qdv.";

  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const ModuleError& error) {
      py::object type = py::module_::import("qdv").attr(exception_name(error.kind));
      // The words may quote a stored name, whatever its bytes.
      py::object raised = type(py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(
          error.words.data(), static_cast<Py_ssize_t>(error.words.size()), "surrogateescape")));
      if (error.host_error != 0) raised.attr("errno") = error.host_error;
      PyErr_SetObject(type.ptr(), raised.ptr());
    }
  });

  py::class_<Member>(module, "Member")
      .def_property_readonly(
          "name",
          [](const Member& m) { return shown_of(m.table->stored_name(m.index), m.table->names); })
      .def_property_readonly(
          "raw_name", [](const Member& m) { return bytes_of(m.table->stored_name(m.index)); })
      .def_property_readonly("size", [](const Member& m) { return m.table->facts(m.index).length; })
      .def_property_readonly("offset",
                             [](const Member& m) { return m.table->facts(m.index).offset; })
      .def_property_readonly("available",
                             [](const Member& m) { return m.table->facts(m.index).available; })
      .def_property_readonly(
          "extra",
          [](const Member& m) {
            const auto& extra = m.table->facts(m.index).extra;
            return bytes_of({reinterpret_cast<const char*>(extra), sizeof extra});
          })
      .def_property_readonly("index", [](const Member& m) { return m.index; })
      .def("__repr__", [](const Member& m) {
        return "<qdv.Member " +
               py::repr(shown_of(m.table->stored_name(m.index), m.table->names))
                   .cast<std::string>() +
               " size=" + std::to_string(m.table->facts(m.index).length) + ">";
      });

  py::class_<Archive>(module, "Archive")
      .def(py::init<std::string, py::object>(), py::arg("path"), py::arg("names") = py::none())
      .def("close", &Archive::close)
      .def("owns", [](const Archive& archive,
                      const Member& member) { return member.table == archive.table(); })
      .def_property_readonly("closed", &Archive::closed)
      .def_property_readonly("path", &Archive::path)
      .def("__len__", &Archive::count)
      .def("members", &Archive::members)
      .def("find", &Archive::find)
      .def("select", &Archive::select)
      .def("read", &Archive::read)
      .def("read_name",
           [](const Archive& archive, const py::handle& name) {
             // The member and its file found together, whatever an edit of
             // another thread puts in their place meanwhile.
             py::object member = archive.find(name);
             if (member.is_none()) return member;
             return py::object(archive.read(member.cast<const Member&>()));
           })
      .def("read_into", &Archive::read_into)
      .def("extract", &Archive::extract)
      .def("check", &Archive::check)
      .def("header_extra", &Archive::header_extra)
      .def("update", &Archive::update)
      .def("remove", &Archive::remove);

  py::class_<Writer>(module, "Writer")
      .def(py::init<std::string, py::object>(), py::arg("path"), py::arg("names") = py::none())
      .def("like", &Writer::like)
      .def("add_bytes", &Writer::add_bytes)
      .def("add_file", &Writer::add_file)
      .def("keep", &Writer::keep)
      .def("__len__", &Writer::count)
      .def("commit", &Writer::commit);

  module.def("workers_for", &workers_for);
}
