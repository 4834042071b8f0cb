/*
 * Checks how a failed open of a port is explained from its error number and the file's group and
 * mode, and how a port name becomes a path. No open is made to fail: causeOfError sets the group
 * and mode of a real temporary file, then passes its path and an errno value to port_open_failure.
 * The cause follows the number, while a group is named only for a denial that membership in it
 * could cure.
 */
#include "port_open_cause.h"

#include <QTemporaryFile>
#include <QTest>

#include <cerrno>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(PortOpenCause)

namespace {

// In octal these are 0660 and 0620: they differ in the group's read bit, which decides whether a
// denial names the group.
constexpr mode_t group_reads_and_writes = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP;
constexpr mode_t group_only_writes = S_IRUSR | S_IWUSR | S_IWGRP;

// A group this process may give a file: the serial ports' usual group as root, else its own.
const group* ports_group()
{
    // A user other than root may give a file just a group they belong to, so their own has to do.
    // Both lookups return null for a group without an entry, which the caller checks before using
    // it.
    return geteuid() == 0 ? getgrnam("dialout") : getgrgid(getgid());
}

} // namespace

// The platform's error of an open, as the system reports it, turned into a cause.
class TestPortOpenCause : public QObject {
    Q_OBJECT

private slots:
    void causeOfError_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("administrator_group");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<PortOpenCause>("cause");
        QTest::addColumn<bool>("names_group");
        // The file exists in this row too, so NoDevice has to come from ENOENT itself.
        QTest::newRow("no such file")
            << ENOENT << false << uint(group_reads_and_writes) << PortOpenCause::NoDevice << false;
        QTest::newRow("device gone")
            << ENXIO << false << uint(group_reads_and_writes) << PortOpenCause::NoDevice << false;
        QTest::newRow("denied, the group may read and write")
            << EACCES << false << uint(group_reads_and_writes) << PortOpenCause::Permission << true;
        // Membership would allow writing but not reading, so the group is not named.
        QTest::newRow("denied, the group may only write")
            << EACCES << false << uint(group_only_writes) << PortOpenCause::Permission << false;
        QTest::newRow("denied, the administrator's group")
            << EACCES << true << uint(group_reads_and_writes) << PortOpenCause::Permission << false;
        QTest::newRow("held exclusively")
            << EBUSY << false << uint(group_reads_and_writes) << PortOpenCause::Busy << false;
        QTest::newRow("input/output error")
            << EIO << false << uint(group_reads_and_writes) << PortOpenCause::Unknown << false;
    }

    void causeOfError()
    {
        QFETCH(int, error);
        QFETCH(bool, administrator_group);
        QFETCH(uint, mode);
        QFETCH(PortOpenCause, cause);
        QFETCH(bool, names_group);
        // An ordinary user's chown to group 0 would fail, so the row is skipped for them.
        if (administrator_group && geteuid() != 0)
            QSKIP("only the administrator may give a file the administrator's group");
        const group* owner = ports_group();
        QVERIFY(owner);
        QTemporaryFile device;
        // open() creates the file and settles its name, so the path is read after it.
        QVERIFY(device.open());
        const QByteArray location = device.fileName().toLocal8Bit();
        // An owner id of -1 leaves the owner as it is and changes the group alone.
        QCOMPARE(chown(location, static_cast<uid_t>(-1), administrator_group ? 0 : owner->gr_gid),
                 0);
        QCOMPARE(chmod(location, mode), 0);

        const PortOpenFailure failure = port_open_failure(location.toStdString(), error);

        QCOMPARE(failure.cause, cause);
        QCOMPARE(QString::fromStdString(failure.group),
                 names_group ? QString(owner->gr_name) : QString());
        // The test itself holds the file; it is no other program.
        QCOMPARE(failure.holder_id, 0);
    }

    void location_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("location");
        QTest::newRow("listed name") << "ttyUSB0"
                                     << "/dev/ttyUSB0";
        QTest::newRow("absolute path") << "/dev/pts/3"
                                       << "/dev/pts/3";
        // "./tty" is not absolute but contains a slash and stays unchanged, while "ttyUSB0"
        // without one gets /dev/ in front. A rule that looked for a leading slash alone would fail
        // here.
        QTest::newRow("relative path") << "./tty"
                                       << "./tty";
    }

    void location()
    {
        QFETCH(QString, name);
        QFETCH(QString, location);
        QCOMPARE(QString::fromStdString(port_location(name.toStdString())), location);
    }
};

QTEST_GUILESS_MAIN(TestPortOpenCause)
#include "tst_port_open_cause.moc"
