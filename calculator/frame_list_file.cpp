/*
 * Streams a grid's lines into a byte sink, or into a file it opens, asking between ranges of lines
 * whether to go on. The overload for a sink does the work: the grid hands each line to a receiver,
 * which passes it to a LineWriter. The overloads for a path open the file, delegate to it and
 * close the file.
 */
#include "calculator/frame_list_file.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

// Lines between two progress reports (and checks for a cancel).
constexpr std::int64_t kLinesPerReport = 65536;

class ListWriter final : public frame::FrameReceiver {
 public:
  explicit ListWriter(LineWriter& out) : out_(out) {}
  void Count(std::int32_t) override {}
  void Line(std::string_view line) override {
    out_.Put(line);
    out_.EndLine();
  }

 private:
  LineWriter& out_;
};

}  // namespace

std::string CannotCreateFileMessage(const std::filesystem::path& file) {
  return "Cannot create file " + file.string();
}

bool SaveFrameList(const frame::FrameGrid& grid, ByteSink& sink, Progress* progress) {
  LineWriter out(sink);
  ListWriter writer(out);
  const std::int64_t lines = grid.Lines();
  try {
    for (std::int64_t first = 1; first <= lines; first += kLinesPerReport) {
      // Both ends are inclusive: 100000 lines go as 1 to 65536, then 65537 to 100000. With 0 lines
      // the loop never runs.
      const std::int64_t last = std::min(lines, first + kLinesPerReport - 1);
      grid.EmitLines(first, last, writer);
      if (progress != nullptr &&
          !progress->Report(static_cast<std::uint64_t>(last), static_cast<std::uint64_t>(lines))) {
        // Between two ranges the buffer ends on a line end, so a flush is enough and nothing need
        // be cut.
        out.Flush();
        return false;
      }
    }
    out.Flush();
  } catch (const CommandCancelled&) {
    // A result pipe that took nothing more while the save was stopped.
    out.Abandon();
    return false;
  } catch (const FileError&) {
    out.Abandon();
    throw FileError(kStreamWriteError);
  } catch (...) {
    out.Abandon();
    throw;
  }
  return true;
}

bool SaveFrameList(const frame::FrameGrid& grid, const std::filesystem::path& file,
                   Progress* progress) {
  std::unique_ptr<FdSink> sink;
  try {
    sink = std::make_unique<FdSink>(file, nullptr, progress);
  } catch (const CommandCancelled&) {
    return false;  // stopped waiting for the reader of a pipe
  } catch (const FileError&) {
    throw FileError(CannotCreateFileMessage(file));
  }
  const bool finished = SaveFrameList(grid, *sink, progress);
  try {
    // Closed here because the destructor cannot report a failing close; a cancelled save passes
    // through here too.
    sink->Close();
  } catch (const FileError&) {
    throw FileError(kStreamWriteError);
  }
  return finished;
}

void SaveFrameList(const frame::FrameGrid& grid, const std::filesystem::path& file) {
  SaveFrameList(grid, file, nullptr);
}
