// The two beeps that mark the start and the end of work.
#pragma once

namespace zv {

/// 1000 Hz for 120 ms: work started or finished well.
void beep_ok();
/// 600 Hz for 300 ms: something went wrong.
void beep_err();

}  // namespace zv
