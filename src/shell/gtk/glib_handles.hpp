#pragma once
// Owners of the GLib objects and strings the GTK backend is handed.
#include <glib-object.h>

#include "common/unique_handle.hpp"

namespace jorv::shell {

// A GObject reference: GRef<GtkWidget>, GRef<GFile>.
template <typename T>
using GRef = UniquePtr<T, g_object_unref>;
// A string GLib allocated.
using GText = UniquePtr<gchar, g_free>;

}  // namespace jorv::shell
