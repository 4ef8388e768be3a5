// The input queue and the output folder: what the add-files, add-folder and
// output-folder commands do once their dialogs have answered.
#pragma once

#include <string>
#include <vector>

#include "config/session.h"

namespace zv {

/// A path made absolute and normalised, with symbolic links not resolved:
/// the form queue entries keep.
std::string queue_path_form(const std::string& path);

/// Queues the chosen files (MP3 and WAV, in the dialog's order), skipping
/// files inside the output folder and files already queued. Gives how many
/// were refused for lying in the output folder.
std::size_t add_chosen_files(Session& session, ControlPort& port, const std::vector<std::string>& chosen);

/// Queues the audio files found below `folder` and registers it as a root of
/// the output layout. Every audio file not queued is named in the log with
/// its reason; gives how many of them are the user's files that cannot be
/// processed (empty, a path too long, in the output folder), as opposed to
/// the tool's own results found in the tree.
std::size_t add_folder(Session& session, ControlPort& port, const std::string& folder);

/// Queues what was dropped from the file manager: each folder as the
/// add-folder command does, the files together as the add-files command
/// does. A file that is no audio file, or a saved original of an earlier run,
/// is named in the log and not queued.
void add_dropped_paths(Session& session, ControlPort& port, const std::vector<std::string>& paths);

/// Sets the run-time output folder, stores it in the configuration and saves
/// the configuration.
void set_output_folder(Session& session, ControlPort& port, const std::string& folder);

}  // namespace zv
