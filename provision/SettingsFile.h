#pragma once

#include "protocol/Frames.h"

#include <QString>

// New settings saved to a file the operator chose, and loaded from one.
namespace provision {

// A settings file larger than this is refused unread.
inline constexpr qint64 kSettingsFileLimit = 64 * 1024;

// Reads the new settings from an INI file in QSettings' form ([Velris-M] ObjectNumber,
// Number1..Number4), read here rather than by QSettings, which caches a file it has read and
// leaves lock files beside it. All or nothing: throws std::runtime_error with the error box's text
// when any key is missing or holds what the new-settings field would not take.
protocol::TDeviceSettings LoadSettingsFile(const QString &path);

// Sets the object number of an existing settings file, changing nothing but the value of the
// [Velris-M] section's ObjectNumber line: comments, other sections, the order of keys and line
// ends stay as they were, byte for byte. Written as SaveSettingsFile writes (a link stays a link,
// the file keeps its permissions). Throws std::runtime_error with the error box's text when the
// number is none a unit stores, when the file does not load, and when it cannot be written; the
// file is then as it was.
void SetSettingsFileObjectNumber(const QString &path, const QString &objectNumber);

// Writes the settings as a whole new file: a temporary file renamed over the old one, which is
// left untouched when anything fails. Throws std::runtime_error with the error box's text.
void SaveSettingsFile(const QString &path, const protocol::TDeviceSettings &settings);

} // namespace provision
