// The texts of the seven slider labels, made from a slider's value.
#pragma once

#include <string>

#include "config/session.h"

namespace zv {

std::string _label_denoise(int v);
std::string _label_peak(int v);              // hundredths, shown as 0.85
std::string _label_rms_target(int v);        // hundredths, shown as 0.180
std::string _label_analysis_rms(int v);      // hundredths, shown as 0.100
std::string _label_analysis_snr(double v);   // decibels, shown as 14.0 dB
std::string _label_analysis_seconds(int v);
std::string _label_max_workers(int v);

/// The label text of the slider with `role` at `value`.
std::string slider_label(SliderRole role, double value);

}  // namespace zv
