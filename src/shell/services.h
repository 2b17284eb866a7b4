#pragma once

// The shell's own names for the services it provides to the back end (platform/shell_services.h)
// and for the page's alert and confirmation boxes (app/shell_functions.h). Only src/shell and its
// tests include this header.

#include "app/shell_functions.h"
#include "platform/shell_services.h"

namespace parcelory::shell {

using platform::Channel;
using platform::channel_id;
using platform::Channels;
using platform::Dialogs;
using platform::EventSink;
using platform::FileDialog;
using platform::FileFilter;
using platform::MessageBox;
using platform::MessageButton;
using platform::MessageKind;
using platform::Opener;
using Services = platform::ShellServices;

using app::alert_box;
using app::confirm;
using app::confirm_box;

}  // namespace parcelory::shell
