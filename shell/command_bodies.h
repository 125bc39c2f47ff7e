#pragma once
// The bodies of the nine page commands; dispatch_command (shell/commands.cpp) picks one by name.
#include "platform/bridge.h"

namespace shell {

// Synchronous: run on the UI thread and have answered when they return.
void startup_progress_command(const platform::Invocation& inv);
void translations_command(const platform::Invocation& inv);
void folder_prompt_command(const platform::Invocation& inv);
void use_songs_folder_command(const platform::Invocation& inv);
void language_changed_command(const platform::Invocation& inv);

// Asynchronous: the body of the command's task on the async runtime; it waits on the blocking pool.
void pick_folder_task_body(const platform::Invocation& inv);
void change_songs_folder_task_body(const platform::Invocation& inv);
void set_gpu_task_body(const platform::Invocation& inv);
void gpu_status_task_body(const platform::Invocation& inv);

}  // namespace shell
