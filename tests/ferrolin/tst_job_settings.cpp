/*
 * Checks that parse_job_settings turns a struct of texts into typed settings, or into an error
 * text without settings. Both tables build their input with a helper that takes the default texts
 * and changes one or two, so a row shows just what differs from the defaults. The accepted table
 * maps texts to values, the refused one to the exact message, and resetModeNames walks the offered
 * mode names in step with the enumerators. Where settings are expected, their presence is checked
 * first, because the later checks read through them.
 */
#include <ferrolin/job_settings.h>
#include <ferrolin/options.h>

#include <QTest>

#include <iterator>

// Each instantiation of std::optional is a type of its own and needs its own registration. A
// column's type and the type in its QFETCH have to be identical, optional included, or the test
// run aborts.
Q_DECLARE_METATYPE(JobSettingsTexts)
Q_DECLARE_METATYPE(std::optional<target_chip_t>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<int32_t>)

namespace {

// The parameter is a plain function pointer, which a lambda converts to as long as it captures
// nothing; its auto& then resolves to JobSettingsTexts&. A row that captures an outside variable
// would not compile.
JobSettingsTexts with(void (*change)(JobSettingsTexts&))
{
    JobSettingsTexts texts;
    change(texts);
    return texts;
}

} // namespace

// The texts of the command line and the connection panel, read as settings.
class TestJobSettings : public QObject {
    Q_OBJECT

private slots:
    void defaultsAreAutomatic()
    {
        const JobSettingsParse parse = parse_job_settings({});

        QVERIFY(parse.settings);
        QCOMPARE(parse.error, QString());
        // An empty optional stands for automatic, so a chip, port or speed that was named can be
        // told from one that was not.
        QCOMPARE(parse.settings->chip, std::nullopt);
        QCOMPARE(parse.settings->port, std::nullopt);
        QCOMPARE(parse.settings->baud, std::nullopt);
        QVERIFY(parse.settings->before == ResetBefore::default_reset);
        QVERIFY(parse.settings->after == ResetAfter::hard_reset);
        QVERIFY(parse.settings->stub);
        QVERIFY(!parse.settings->trace);
        // The table in texts_data has no column for fast, so its default is checked here.
        QVERIFY(!parse.settings->fast);
    }

    void texts_data()
    {
        QTest::addColumn<JobSettingsTexts>("texts");
        QTest::addColumn<std::optional<target_chip_t>>("chip");
        QTest::addColumn<std::optional<QString>>("port");
        QTest::addColumn<std::optional<int32_t>>("baud");
        // True means exactly default_reset here and exactly hard_reset in the next column. False
        // covers the other modes, so these columns cannot tell no_reset from usb_reset;
        // resetModeNames does that.
        QTest::addColumn<bool>("reset_before");
        QTest::addColumn<bool>("reset_after");
        QTest::addColumn<bool>("stub");
        QTest::addColumn<bool>("trace");
        // Typed empty optionals give the stream operator the column's type; a bare std::nullopt
        // has another type and would not match.
        const std::optional<target_chip_t> any_chip;
        const std::optional<QString> any_port;
        const std::optional<int32_t> auto_baud;
        QTest::newRow("first chip name")
            << with([](auto& t) { t.chip = "esp8266"; }) << std::optional(ESP8266_CHIP) << any_port
            << auto_baud << true << true << true << false;
        QTest::newRow("last chip name")
            << with([](auto& t) { t.chip = "esp32p4"; }) << std::optional(ESP32P4_CHIP) << any_port
            << auto_baud << true << true << true << false;
        QTest::newRow("named port")
            << with([](auto& t) { t.port = "/dev/ttyUSB1"; }) << any_chip
            << std::optional<QString>("/dev/ttyUSB1") << auto_baud << true << true << true << false;
        QTest::newRow("speed") << with([](auto& t) { t.baud = "921600"; }) << any_chip << any_port
                               << std::optional<int32_t>(921600) << true << true << true << false;
        // The text "0" yields an optional that holds 0, which is not the empty one of an automatic
        // speed.
        QTest::newRow("speed 0 is a number the port refuses")
            << with([](auto& t) { t.baud = "0"; }) << any_chip << any_port
            << std::optional<int32_t>(0) << true << true << true << false;
        QTest::newRow("no resets") << with([](auto& t) {
            t.before = "no_reset";
            t.after = "no_reset";
        }) << any_chip << any_port << auto_baud
                                   << false << false << true << false;
        // Mode names are matched whole and by case. The capital D and the shortened "hard" are not
        // refused: the texts still parse, but the modes are neither default_reset nor hard_reset.
        QTest::newRow("an unknown mode resets nothing") << with([](auto& t) {
            t.before = "Default_reset";
            t.after = "hard";
        }) << any_chip << any_port << auto_baud << false << false
                                                        << true << false;
        QTest::newRow("switches") << with([](auto& t) {
            t.no_stub = "no-stub";
            t.trace = "trace";
        }) << any_chip << any_port << auto_baud
                                  << true << true << false << true;
        // If a text other than the switch's name were enough, "yes" would turn the stub off and
        // "on" would turn the trace on.
        QTest::newRow("a switch is on only by its name") << with([](auto& t) {
            t.no_stub = "yes";
            t.trace = "on";
        }) << any_chip << any_port << auto_baud << true << true
                                                         << true << false;
    }

    void texts()
    {
        QFETCH(JobSettingsTexts, texts);
        QFETCH(std::optional<target_chip_t>, chip);
        QFETCH(std::optional<QString>, port);
        QFETCH(std::optional<int32_t>, baud);
        QFETCH(bool, reset_before);
        QFETCH(bool, reset_after);
        QFETCH(bool, stub);
        QFETCH(bool, trace);

        const JobSettingsParse parse = parse_job_settings(texts);

        QVERIFY(parse.settings);
        QCOMPARE(parse.settings->chip, chip);
        QCOMPARE(parse.settings->port, port);
        QCOMPARE(parse.settings->baud, baud);
        QCOMPARE(parse.settings->before == ResetBefore::default_reset, reset_before);
        QCOMPARE(parse.settings->after == ResetAfter::hard_reset, reset_after);
        QCOMPARE(parse.settings->stub, stub);
        QCOMPARE(parse.settings->trace, trace);
    }

    // Every mode the choice lists offer reads as its own mode.
    void resetModeNames()
    {
        const ResetBefore before_modes[] = {ResetBefore::default_reset, ResetBefore::no_reset,
                                            ResetBefore::usb_reset};
        const ResetAfter after_modes[] = {ResetAfter::hard_reset, ResetAfter::no_reset,
                                          ResetAfter::watchdog_reset};
        // Both name lists are held to three entries at compile time, so a mode added to a list
        // needs a partner at the same place here. This also keeps the loop's one index inside all
        // four arrays.
        static_assert(std::size(befores) == std::size(before_modes));
        static_assert(std::size(afters) == std::size(after_modes));
        for (size_t i = 0; i < std::size(befores); ++i) {
            JobSettingsTexts texts;
            texts.before = befores[i];
            texts.after = afters[i];
            const JobSettingsParse parse = parse_job_settings(texts);
            QVERIFY(parse.settings);
            QVERIFY(parse.settings->before == before_modes[i]);
            QVERIFY(parse.settings->after == after_modes[i]);
        }
    }

    void refusedTexts_data()
    {
        QTest::addColumn<JobSettingsTexts>("texts");
        QTest::addColumn<QString>("error");
        // arg() returns a new string and leaves this template unchanged, so each row can fill it
        // again: esp33 gives Chip "esp33" is none of esp8266, and so on. The names and their order
        // belong to the expected message, so a new chip name changes this text too.
        const QString chip_error =
            "Chip \"%1\" is none of esp8266, esp32, esp32s2, esp32c3, esp32s3, esp32c2, esp32c5, "
            "esp32h2, esp32c6, esp32p4, auto";
        QTest::newRow("unknown chip")
            << with([](auto& t) { t.chip = "esp33"; }) << chip_error.arg("esp33");
        QTest::newRow("chip names are case-sensitive")
            << with([](auto& t) { t.chip = "ESP32"; }) << chip_error.arg("ESP32");
        QTest::newRow("empty chip") << with([](auto& t) { t.chip = ""; }) << chip_error.arg("");
        QTest::newRow("speed with a word")
            << with([](auto& t) { t.baud = "fast"; }) << "Baud rate \"fast\" must be a number";
        // Leading digits are not enough: "115200bd" is refused whole rather than read as 115200.
        QTest::newRow("speed with a unit") << with([](auto& t) { t.baud = "115200bd"; })
                                           << "Baud rate \"115200bd\" must be a number";
        QTest::newRow("empty speed")
            << with([](auto& t) { t.baud = ""; }) << "Baud rate \"\" must be a number";
    }

    void refusedTexts()
    {
        QFETCH(JobSettingsTexts, texts);
        QFETCH(QString, error);

        const JobSettingsParse parse = parse_job_settings(texts);

        // A refusal hands back no settings at all, so a caller cannot go on with a partly read
        // set.
        QVERIFY(!parse.settings);
        QCOMPARE(parse.error, error);
    }
};

QTEST_GUILESS_MAIN(TestJobSettings)
#include "tst_job_settings.moc"
