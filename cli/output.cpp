#include "cli/output.h"

#include <cerrno>
#include <cstdio>
#include <map>

#include "calculator/file_io.h"
#include "cli/platform.h"

namespace cli {

namespace {

const std::map<std::string, Format>& FormatNames() {
  static const std::map<std::string, Format> names = {
      {"text", Format::Text}, {"tsv", Format::Tsv}, {"csv", Format::Csv}, {"json", Format::Json}};
  return names;
}

}  // namespace

void AddFormatOption(CLI::App& verb, Format& format, std::initializer_list<Format> formats) {
  std::map<std::string, Format> allowed = {{"text", Format::Text}};
  std::string list = "text";
  for (const auto& [name, value] : FormatNames()) {
    for (const Format f : formats) {
      if (f == value && f != Format::Text) {
        allowed.emplace(name, value);
        list += "|" + name;
      }
    }
  }
  verb.add_option("-f,--format", format, "Output format: " + list + " (default text)")
      ->transform(CLI::CheckedTransformer(allowed, CLI::ignore_case))
      ->option_text("FORMAT");
}

void AddStrictOption(CLI::App& verb, bool& strict) {
  verb.add_flag("--strict", strict, "Stop at the first refused input (status 1)");
}

// ---- Output ----

Output::Output(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
  buffer_.reserve(kBlock + (kBlock >> 2));
}

Output::Output(ByteSink& sink, std::string name) : fd_(-1), sink_(&sink), name_(std::move(name)) {
  buffer_.reserve(kBlock + (kBlock >> 2));
}

Output::~Output() = default;

void Output::WriteAll(std::string_view bytes) {
  std::size_t done = 0;
  if (sink_ != nullptr) {
    try {
      while (done < bytes.size()) {
        const std::size_t n = sink_->Write(bytes.data() + done, bytes.size() - done);
        if (n == 0) throw RunError(name_ + ": " + kDiskFull);
        done += n;
      }
    } catch (const FileError& e) {
      throw RunError(name_ + ": " + e.what());
    }
    return;
  }
  while (done < bytes.size()) {
    const long long n = WriteSome(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw RunError(name_ + ": " + ErrnoMessage(errno));
    }
    if (n == 0) throw RunError(name_ + ": " + kDiskFull);
    done += static_cast<std::size_t>(n);
  }
}

void Output::Flush() {
  try {
    WriteAll(buffer_);
  } catch (...) {
    buffer_.clear();  // not tried again
    throw;
  }
  buffer_.clear();
}

void Output::Write(std::string_view bytes) {
  // A small piece joins the buffer; a large one (a block's answer) is not
  // copied but written as it is, once the buffer before it is out.
  if (bytes.size() < kBlock / 4 && buffer_.size() + bytes.size() <= kBlock) {
    buffer_.append(bytes);
    return;
  }
  Flush();
  WriteAll(bytes);
}

// ---- records ----

std::string_view LineEnd(Format format) { return format == Format::Csv ? "\r\n" : "\n"; }

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (u < 0x20) {
      out.append("\\u00");
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

RecordWriter::RecordWriter(Format format, std::vector<std::string> columns)
    : format_(format), columns_(std::move(columns)) {}

void RecordWriter::Header(std::string& out) const {
  if (format_ != Format::Tsv && format_ != Format::Csv) return;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (i > 0) out.push_back(format_ == Format::Csv ? ',' : '\t');
    out.append(columns_[i]);
  }
  out.append(LineEnd(format_));
}

void RecordWriter::Record(std::string& out, std::span<const Field> fields) const {
  if (format_ == Format::Json) {
    out.push_back('{');
    for (std::size_t i = 0; i < fields.size() && i < columns_.size(); ++i) {
      if (i > 0) out.push_back(',');
      AppendJsonString(out, columns_[i]);
      out.push_back(':');
      switch (fields[i].kind) {
        case Field::kNumber: out.append(fields[i].text); break;
        case Field::kNone: out.append("null"); break;
        case Field::kText: AppendJsonString(out, fields[i].text); break;
      }
    }
    out.append("}\n");
    return;
  }
  const char separator = format_ == Format::Csv ? ',' : '\t';
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back(separator);
    out.append(fields[i].kind == Field::kNone ? "-" : fields[i].text);
  }
  out.append(LineEnd(format_));
}

// ---- refusals ----

void Refusals::Refuse(std::string_view where, std::string_view reason) {
  ++count_;
  std::string line;
  line.reserve(where.size() + reason.size() + 3);
  line.append(where).append(": ").append(reason).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void Refusals::Refuse(std::string_view source, std::uint64_t line, std::string_view reason) {
  Refuse(std::string(source) + ":" + std::to_string(line), reason);
}

}  // namespace cli
