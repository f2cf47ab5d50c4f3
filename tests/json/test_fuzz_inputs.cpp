// Replays the fuzz target's seed corpus and every input it once failed on (fuzz/regressions/),
// in this build, so that the sanitizer build checks them too.
#include "documents.h"
#include "json_round_trip.h"
#include "storage/config_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace ConfigFile = hotkeys::ConfigFile;

// One data-driven test: the data slot makes a row of each kept file, and the test slot takes that
// file's bytes first through the fuzz target's own check, then through the config file's load,
// save and second load.
class TestFuzzInputs : public QObject {
    Q_OBJECT

private slots:
    void kept_inputs_keep_their_promise_data() {
        QTest::addColumn<QString>("path");
        int rows = 0;
        for (const char* folder : {"corpus", "regressions"}) {
            const QDir dir(QStringLiteral(FUZZ_DIR "/") + QLatin1String(folder));
            for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
                QTest::newRow(qPrintable(QLatin1String(folder) + '/' + name)) << dir.filePath(name);
                ++rows;
            }
        }
        // A folder that does not exist lists as empty, so a wrong FUZZ_DIR would otherwise show
        // only as an absence of rows.
        QVERIFY2(rows >= 6, "the seed corpus and the regressions are missing");
    }
    void kept_inputs_keep_their_promise() {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const std::string problem = hotkeys::fuzzing::check_round_trip(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        QVERIFY2(problem.empty(), problem.c_str());

        // As config.json: refused with a message, or saved and loaded back to the same document.
        QTemporaryDir dir;
        const QString config = dir.filePath("config.json");
        // The document is saved over this copy, so the kept input itself is never rewritten.
        QVERIFY(QFile::copy(path, config));
        const auto loaded = ConfigFile::load(config);
        if (loaded.status == ConfigFile::LoadStatus::Invalid) {
            QVERIFY(!loaded.problem.isEmpty());
            return;
        }
        QCOMPARE(loaded.status, ConfigFile::LoadStatus::Loaded);
        const auto saved = test_support::save_document(config, loaded.document);
        QVERIFY2(saved.ok, qPrintable(saved.error));
        const auto again = ConfigFile::load(config);
        QCOMPARE(again.status, ConfigFile::LoadStatus::Loaded);
        // The comparison is between the two written forms, so what the save must preserve is the
        // document's content as text, not the spacing of the original file.
        QCOMPARE(again.document.write(), loaded.document.write());
    }
};

QTEST_GUILESS_MAIN(TestFuzzInputs)
#include "test_fuzz_inputs.moc"
