// Opening (loading and indexing the files) and closing INI handles (rules in
// open_close.h).
#include "ini/open_close.h"

#include <algorithm>
#include <optional>

#include "ini/indexer.h"
#include "ini/rewrite.h"
#include "startup/os_info.h"
#include "rtfile/bytestream/routines.h"
#include "rtfile/names/locate_file.h"
#include "rtfile/names/name_convert.h"
#include "rtfile/names/split_join.h"

namespace druv::config::ini {
namespace {

// Names at open are taken into a field of this many characters.
constexpr std::size_t kNameField = 265;

// Access and sharing codes for open_file and create_file. The access code is combined with
// kExactName where a name has already been located, and goes alone where a file is created.
constexpr std::uint8_t kReadAccess = 1;
constexpr std::uint8_t kReadWriteAccess = 3;
constexpr std::uint8_t kDenyBoth = 0;
constexpr std::uint8_t kDenyWrite = 1;
constexpr std::string_view kWorkExtension = "$$$";

// How loading one name ended. kSkipped lets open_handle go on with the next name, while kNoMemory
// ends the whole open. kLocked and kUnusable tell apart why an update file failed;
// load_for_reading turns kUnusable into kSkipped, as a file for reading may be left out.
enum class Load : std::uint8_t { kLoaded, kSkipped, kLocked, kUnusable, kNoMemory };

bool located_existing(std::string_view name, rtfile::FileName& out) {
  const rtfile::LocateResult found = rtfile::locate_file(name, rtfile::LocateMode::kExisting);
  // `out` is written only after these tests pass, so a failed attempt leaves the caller's name as
  // it was and locate() can try again with another one.
  if (found.status != rtfile::LocateStatus::kDone || found.exist_flag != rtfile::kExistFile ||
      found.name.empty()) {
    return false;
  }
  out = found.name;
  return true;
}

// The located name of an existing file: as named, else (for a name without
// a directory part) under $COBDIR.
bool locate(std::string_view name, rtfile::FileName& out) {
  if (located_existing(name, out)) return true;
  rtfile::NameParts parts;
  // A name with a directory part gets no second try: "sub/app.ini" ends here, while "app.ini" goes
  // on to be joined with $COBDIR.
  if (rtfile::split_text(name, parts) != rtfile::kSplitJoinDone || parts.path_length != 0) {
    return false;
  }
  rtfile::FileName joined;
  if (rtfile::join_texts("$COBDIR", name, "", joined) != rtfile::kSplitJoinDone) return false;
  return located_existing(joined.view(), out);
}

// Builds the work file's name from the path and base name, leaving the old extension out:
// "/data/app.ini" gives "/data/app.$$$". Since the directory is the same, the rename at close does
// not move the file to another one.
bool work_file_name(const rtfile::FileName& name, rtfile::FileName& out) {
  const std::string_view text = name.view();
  rtfile::NameParts parts;
  if (rtfile::split_text(text, parts) != rtfile::kSplitJoinDone) return false;
  return rtfile::join_texts(text.substr(0, parts.path_length),
                            text.substr(parts.base_offset, parts.base_length), kWorkExtension,
                            out) == rtfile::kSplitJoinDone;
}

// A lock is kept apart from other errors because open_handle answers it with a status of its own.
Load refused(rtfile::RunTimeStatus status) {
  return status.error_number() == rtfile::bserr::kFileLocked ? Load::kLocked : Load::kUnusable;
}

// Counts file `index` (open, name set) as loaded and indexes it.
Load finish_load(WorkArea& area, IniFile& file) {
  // Until `count` goes up, the file's slot is free, so on this failure the handle must be closed
  // here: close_files would not reach it. The next name then reuses the slot.
  if (!rtfile::file_size(file.source.handle, file.source.size).ok()) {
    (void)rtfile::close_file(file.source.handle);
    return Load::kUnusable;
  }
  // The file is marked open and counted before it is indexed. When index_file then runs out of
  // memory, close_handle finds the file among the counted ones and closes it with its stores.
  file.open = true;
  const std::uint8_t index = area.count++;
  area.reader.reset();
  if (!index_file(area, index)) return Load::kNoMemory;
  return Load::kLoaded;
}

// Uses the first free slot, files[count], without claiming it; finish_load does that. A name that
// fails on the way therefore leaves no gap in the list, and file numbers follow the files loaded,
// not the names given.
Load load_for_reading(WorkArea& area, std::string_view name) {
  IniFile& file = area.files[area.count];
  if (!locate(name, file.name)) return Load::kSkipped;
  std::uint8_t device = rtfile::device_byte::kFile;
  if (!rtfile::open_file(file.name, kReadAccess | rtfile::access_bit::kExactName, kDenyWrite,
                         device, file.source.handle)
           .ok()) {
    return Load::kSkipped;
  }
  const Load load = finish_load(area, file);
  // A file whose size cannot be read is passed over like a missing one, but kNoMemory must go
  // through unchanged so that open_handle gives up.
  return load == Load::kUnusable ? Load::kSkipped : load;
}

// Leaves the area in one of two shapes. An existing file has two handles, its own and the work
// file's, and separate_work is true. A missing file is created, and one handle serves as both
// source and work file, with separate_work false. The closing code relies on that flag to know
// which handles and names it has to deal with.
Load load_for_update(WorkArea& area, std::string_view name) {
  IniFile& file = area.files[area.count];
  std::uint8_t device = rtfile::device_byte::kFile;
  if (locate(name, file.name)) {
    rtfile::RunTimeStatus status =
        rtfile::open_file(file.name, kReadWriteAccess | rtfile::access_bit::kExactName, kDenyBoth,
                          device, file.source.handle);
    if (!status.ok()) return refused(status);
    device = rtfile::device_byte::kAsGiven;
    // A name that cannot be formed is turned into an error status so that it takes the same way
    // out as a failed create_file, where the source handle is closed.
    if (!work_file_name(file.name, area.work_name)) {
      status = rtfile::RunTimeStatus::error(rtfile::bserr::kInvalidName);
    } else {
      status = rtfile::create_file(area.work_name, kReadWriteAccess, kDenyBoth, device,
                                   area.work_handle);
    }
    // The file is not counted yet, so its handle has to be closed here. A locked work file is
    // reported as kLocked, just like a locked source file.
    if (!status.ok()) {
      (void)rtfile::close_file(file.source.handle);
      area.work_handle = 0;
      return refused(status);
    }
    area.separate_work = true;
  } else {
    const rtfile::FileName given(name);
    const rtfile::RunTimeStatus status =
        rtfile::create_file(given, kReadWriteAccess, kDenyBoth, device, file.source.handle);
    if (!status.ok()) return refused(status);
    // The name is located after the file has been created, to keep the name it was found under. If
    // that fails, the name as given is kept.
    const rtfile::LocateResult where = rtfile::locate_file(name, rtfile::LocateMode::kNew);
    file.name = where.status == rtfile::LocateStatus::kDone ? where.name : given;
    // Both fields now hold the same handle, which must be closed once. With separate_work false,
    // the closing code leaves that to the file's own close.
    area.work_handle = file.source.handle;
    area.separate_work = false;
  }
  const Load load = finish_load(area, file);
  // finish_load has already closed the source, so a shared handle is just forgotten, while a
  // separate work file is closed and deleted. kNoMemory is not handled here: the file is counted
  // by then, and close_handle in open_handle clears up.
  if (load == Load::kUnusable) {
    if (area.separate_work) {
      (void)rtfile::close_file(area.work_handle);
      (void)rtfile::delete_file(area.work_name);
    }
    area.work_handle = 0;
  }
  return load;
}

// Name i of argument 3: a field of `width` characters, taken into a
// 265-character field; an empty or unreadable name gives none.
std::optional<rtfile::FileName> name_field(const std::uint8_t* names, std::size_t i,
                                           std::size_t width) {
  if (width == 0) return std::nullopt;
  // The fields lie `width` characters apart even when a name is cut: with a width of 300, name 1
  // starts at offset 300 although no more than 265 of its characters are taken.
  const char* field = reinterpret_cast<const char*>(names) + i * width;
  const auto name = rtfile::name_from_item(field, std::min(width, kNameField));
  if (!name || name->empty()) return std::nullopt;
  return name;
}

// The null and length tests come before the bytes are read, because names[1] exists only when the
// field has at least two characters.
bool standard_request(const ControlBlock& block, const std::uint8_t* names) {
  return block.file_count() == 1 && names != nullptr && block.text_length() >= 2 &&
         names[0] == 0xFF && names[1] == ' ';
}

}  // namespace

// The order matters twice: requests search the first file first unless the block asks for the
// reverse, and in update mode the second file, being the last, is the one that is changed.
std::array<std::string_view, 2> standard_file_names(std::uint8_t os_type) {
  if (os_type == kUnixOsType || os_type == kUnixOsTypeOther) {
    return {"$COBDIR/qvcobolrc", "$HOME/.qvcobolrc"};
  }
  return {"$COBDIR/qv.ini", "$COBDIR/qvuser.ini"};
}

std::uint8_t current_os_type() { return rtcore::os_information()[0]; }

IniStatus open_handle(ControlBlock& block, const std::uint8_t* names, OpenMode mode,
                      std::uint8_t os_type) {
  // Cleared first, so that the early returns below leave no old handle in the block.
  block.set_handle(0);
  const bool standard = standard_request(block, names);
  const std::uint8_t count = standard ? 2 : block.file_count();
  if (count == 0 || (names == nullptr && !standard)) return IniStatus::kNotFound;
  WorkArea* area = create_work_area(count);
  if (area == nullptr) return kNoMemory;
  area->mode = mode;
  const auto standard_names = standard_file_names(os_type);
  // Stays kSkipped when the last name is blank and never reaches load_for_update, so an update
  // open without a usable last name fails below.
  Load update = Load::kSkipped;
  for (std::uint8_t i = 0; i < count; ++i) {
    rtfile::FileName name;
    if (standard) {
      name.assign(standard_names[i]);
    } else if (const auto field = name_field(names, i, block.text_length())) {
      name = *field;
    } else {
      continue;
    }
    // With three names in update mode, i = 0 and 1 are loaded for reading and i = 2 for update.
    const bool for_update = mode == OpenMode::kUpdate && i + 1 == count;
    const Load load =
        for_update ? load_for_update(*area, name.view()) : load_for_reading(*area, name.view());
    if (for_update) update = load;
    if (load == Load::kNoMemory) {
      (void)close_handle(area, false);
      return kNoMemory;
    }
  }
  if (area->count == 0) {
    destroy_work_area(area);
    return IniStatus::kNotFound;
  }
  // Other files were loaded, but the one to be changed was not. The mode goes back to kRead before
  // closing, since close_files would otherwise treat the last loaded file as the update file and
  // run the work file steps on it.
  if (mode == OpenMode::kUpdate && update != Load::kLoaded) {
    area->mode = OpenMode::kRead;  // the update file is not among those loaded
    (void)close_handle(area);
    return update == Load::kLocked ? IniStatus::kLocked : IniStatus::kNotFound;
  }
  block.set_handle(handle_of(area));
  return IniStatus::kDone;
}

namespace {

// The last steps for the update file: the work file takes the old file's
// place, but only once it holds the complete new version.
void finish_update(WorkArea& area, IniFile& file, bool rewritten, IniStatus& status) {
  if (!area.separate_work) {
    // The new version was written into the file itself, which close_files has already closed, so
    // there is nothing to swap and just a failed write to report.
    if (!rewritten) status = IniStatus::kCloseFailed;
    return;
  }
  const rtfile::FileHandle work = area.work_handle;
  // Cleared before the close, so that the handle is not used again whatever the close answers.
  area.work_handle = 0;
  if (!rtfile::close_file(work).ok()) {
    status = IniStatus::kCloseFailed;
    return;
  }
  if (!rewritten) {
    (void)rtfile::delete_file(area.work_name);
    status = IniStatus::kCloseFailed;
    return;
  }
  // The delete comes first to free the name for the rename. If it fails, the rename is not tried
  // and the old file keeps its place.
  if (!rtfile::delete_file(file.name).ok() ||
      !rtfile::rename_file(area.work_name, file.name).ok()) {
    status = IniStatus::kCloseFailed;
  }
}

void close_files(WorkArea& area, IniStatus& status, bool rewritten, bool keep_work) {
  // Counts down with an unsigned index: for three files the body sees 2, 1, 0, and with none it
  // does not run.
  for (std::size_t i = area.count; i-- > 0;) {
    IniFile& file = area.files[i];
    if (file.open && !rtfile::close_file(file.source.handle).ok()) {
      status = IniStatus::kCloseFailed;
    }
    file.open = false;
    close_store(file.sections, area.section_page);
    close_store(file.tags, area.tag_page);
    // The update file is loaded last, so in update mode the highest index is its own. Its source
    // handle is closed by now, which finish_update needs before it deletes and renames.
    if (i + 1 != area.count || area.mode != OpenMode::kUpdate) continue;
    if (keep_work) {
      finish_update(area, file, rewritten, status);
    } else if (area.separate_work && area.work_handle != 0) {
      (void)rtfile::close_file(area.work_handle);
      (void)rtfile::delete_file(area.work_name);
      area.work_handle = 0;
    }
  }
  area.reader.reset();
}

}  // namespace

IniStatus close_handle(WorkArea* area, bool write_changes) {
  IniStatus status = IniStatus::kDone;
  bool rewritten = false;
  // The new version has to be written while the files, their indexes and the work file are still
  // open; close_files ends all of that. A read handle skips this step, and its `rewritten` is not
  // looked at.
  if (area->mode == OpenMode::kUpdate && write_changes) rewritten = write_new_version(*area);
  close_files(*area, status, rewritten, write_changes);
  // `area` is gone after this call, so callers must drop their pointer whatever the status is.
  destroy_work_area(area);
  return status;
}

// Relies on close_handle taking the area off the live ones even when closing fails; otherwise the
// loop would meet the same area again.
void release_all_handles() {
  while (WorkArea* area = first_live_work_area()) (void)close_handle(area, false);
}

}  // namespace druv::config::ini
