// The progress dialog's line on the rate and the time left, shown once a
// command has run for two seconds (long_task.h).
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>

// What a command's done and total count: bytes read (the batches), frames
// written (the list and the layers), sheet columns covered (a boundary) or
// rows of plane sheets covered (a boundary on the plane grid).
enum class ProgressUnit { Bytes, Frames, Columns, Rows };

// How long a command runs before the dialog shows its rate and time left.
inline constexpr std::chrono::seconds kRateDelay{2};

// The line for `done` of `total` units after `seconds`: the rate, and the
// time left at that rate while the total is known ("每秒 12.5 MB，剩余约 1 分
// 5 秒"; "每秒 3.2 万幅，剩余约 12 秒"). The rate is the mean since the start.
// Before anything is done the line says the rate is not known yet.
QString ProgressRateText(std::uint64_t done, std::uint64_t total, double seconds, ProgressUnit unit);
