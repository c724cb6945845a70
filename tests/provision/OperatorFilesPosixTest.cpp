// The operator's files when the system refuses them: a folder that takes no file, a disk that is
// full.

#include "provision/SettingsFile.h"
#include "provision/WriteRecord.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/mount.h>
#include <unistd.h>

namespace {

const protocol::TDeviceSettings kSettings {
    u"007", u"+79990000001", u"+79990000002", u"89990000003", u""};

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(SettingsFile, AFailedSaveSaysWhyAndLeavesTheEarlierFileWhole)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("settings");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString path = folder + "/settings.ini";
    provision::SaveSettingsFile(path, kSettings);
    const QByteArray before = read(path);

    // A folder this user may not write into; root may write anywhere, but not into a read-only
    // mount.
    bool mounted = false;
    if (geteuid() == 0) {
        if (mount(folder.toLocal8Bit().constData(), folder.toLocal8Bit().constData(), nullptr,
                MS_BIND, nullptr)
            != 0)
            GTEST_SKIP() << "cannot bind-mount the folder read-only here";
        mounted = true;
        ASSERT_EQ(mount(nullptr, folder.toLocal8Bit().constData(), nullptr,
                      MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr),
            0);
    } else {
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    }
    protocol::TDeviceSettings other = kSettings;
    other.objectNumber = u"999";
    try {
        provision::SaveSettingsFile(path, other);
        ADD_FAILURE() << "saved";
    } catch (const std::runtime_error &e) {
        const QString message = QString::fromUtf8(e.what());
        EXPECT_TRUE(message.startsWith("Файл настроек не сохранён: ")) << e.what();
        EXPECT_GT(message.size(), QStringLiteral("Файл настроек не сохранён: ").size());
    }
    if (mounted)
        umount(folder.toLocal8Bit().constData());
    else
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(read(path), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList {"settings.ini"});
}

TEST(WriteRecord, ARowThatCannotBeWrittenSaysWhyAndComesAgainWithTheNext)
{
    provision::WriteRecord record;
    record.Start("/dev/full");
    const provision::WriteRecord::Row row {"2026-12-15", "16:20:01", "COM1", kSettings, "записано"};
    const auto error = record.Add(row);
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
    EXPECT_TRUE(record.Active());
    EXPECT_TRUE(record.Add(row).has_value());
}
