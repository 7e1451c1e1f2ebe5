// The saved frame list: every line of the count page's list, byte for byte,
// each followed by CR LF, the last one included; an empty list gives a file of
// 0 bytes:
//   "1: K50H192065, 116/0/0, 116/1/52.5, 40/0/0, 40/1/15\r\n"
// The lines are computed from the grid and written in large blocks, so the
// list is never held as text.
//
// Failures (FileError): "Cannot create file <path>" when the file cannot be
// created, "Stream write error" when a write or the close fails. A failed or
// cancelled save leaves whole lines only.
#pragma once

#include <filesystem>
#include <string>

#include "frame/enumeration.h"
#include "calculator/file_io.h"
#include "calculator/progress.h"

// Writes lines 1 to grid.Lines() to `file` (created anew, replacing it).
void SaveFrameList(const frame::FrameGrid& grid, const std::filesystem::path& file);
// The same, calling progress->Report(lines written, grid.Lines()) every 65536
// lines (progress may be null). Returns false if Report asked to stop: the
// file is then closed, holding the whole lines written so far.
bool SaveFrameList(const frame::FrameGrid& grid, const std::filesystem::path& file,
                   Progress* progress);
// The save to any sink (a failure to write is "Stream write error").
bool SaveFrameList(const frame::FrameGrid& grid, ByteSink& sink, Progress* progress);

// "Cannot create file <path>".
std::string CannotCreateFileMessage(const std::filesystem::path& file);
inline constexpr const char* kStreamWriteError = "Stream write error";
