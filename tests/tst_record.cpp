// The rig record on a SQLite file and on a throwaway PostgreSQL server: the same operations on
// both engines (the engine column), ranges under concurrent reservers, leases, log import, and
// every refusal with the password kept out of the message.
#include "cli/Cli.h"
#include "files/SettingsApply.h"
#include "link/DeviceSession.h"
#include "link/Serial.h"
#include "record/Audit.h"
#include "record/Record.h"
#include "record/RecordMap.h"
#include "record/RecordUrl.h"
#include "server/PtyServer.h"
#include "station/ProvisionLog.h"
#include "station/Provisioning.h"
#include "support/PgServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QXmlStreamReader>

#include <csignal>

using namespace record;

Q_DECLARE_METATYPE(record::Problem)

namespace {

const QString nastyLabel = QStringLiteral("Bob's '); DROP TABLE x;--");

ResultEntry result(const QString &uid, const QString &model, const Placement &placement,
                   const QJsonObject &settings = {}, const QString &reason = {})
{
    ResultEntry entry;
    entry.unit = {uid, model, QStringLiteral("SN-") + uid.right(4)};
    entry.placement = placement;
    entry.station = QStringLiteral("bench-1");
    entry.settings = settings;
    entry.reason = reason;
    return entry;
}

Placement placed(const Reservation &reservation, const QString &label = {})
{
    return {reservation.universe, reservation.first, reservation.last - reservation.first + 1,
            label};
}

// "UID universe address+footprint label", one a held slot, in the record's order.
QStringList heldLines(Record &record, std::optional<int> universe = std::nullopt)
{
    QStringList lines;
    for (const HeldSlot &slot : record.units(universe).value_or(QVector<HeldSlot>()))
        lines.append(QStringLiteral("%1 %2 %3+%4 %5")
                         .arg(slot.uid)
                         .arg(slot.universe)
                         .arg(slot.address)
                         .arg(slot.footprint)
                         .arg(slot.label));
    return lines;
}

// Every writable setting of the simulated unit, as the record keeps them, and its UID.
QJsonObject snapshotOf(const sim::PtyServer &unit, QString *uid)
{
    Serial serial;
    const session::Result session = session::connectPatiently(serial, unit.portPath());
    if (!session.ready())
        return {};
    const auto snapshot = settingsapply::snapshot(serial, session.model, session.info->family,
                                                  QDateTime::currentDateTime());
    *uid = snapshot.contents.identity.uid;
    return snapshot.complete() ? settingsJson(snapshot.contents) : QJsonObject();
}

int run(const QStringList &arguments, QString &out)
{
    QString err;
    QTextStream outStream(&out), errStream(&err);
    const int code = cli::run(arguments, outStream, errStream);
    out += err;
    return code;
}

} // namespace

class TestRecord : public QObject
{
    Q_OBJECT

    PgServer m_pg;
    QTemporaryDir m_dir;
    int m_files = 0;

    // A new record of the engine, its tables made. "postgres-station": reached as a station
    // role with no more rights than docs/record.md grants it.
    QString freshRecord(const QString &engine, bool init = true)
    {
        QString why, url = m_dir.filePath(QStringLiteral("r%1.db").arg(++m_files));
        if (engine.startsWith(QLatin1String("postgres")))
            url = m_pg.freshDatabase(&why);
        Record record;
        if (url.isEmpty() || (init && !record.init(url)))
            qWarning() << why << record.errorString();
        if (engine != QLatin1String("postgres-station"))
            return url;
        const QString database = url.section('/', 3).section('?', 0, 0);
        if (!m_pg.sql("GRANT CONNECT ON DATABASE " + database +
                          " TO vantelo_station; GRANT USAGE ON SCHEMA public TO vantelo_station; "
                          "GRANT SELECT, INSERT, UPDATE ON ALL TABLES IN SCHEMA public TO "
                          "vantelo_station; GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO "
                          "vantelo_station",
                      &why, database))
            qWarning() << why;
        return m_pg.url(database, "vantelo_station", "Station-Secret");
    }

    static void engineRows()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgres") << "postgres";
    }

private slots:
    void initTestCase()
    {
        QString why;
        QVERIFY2(m_pg.start(&why), qPrintable(why));
        QVERIFY2(m_pg.sql("CREATE ROLE vantelo_station LOGIN PASSWORD 'Station-Secret'", &why),
                 qPrintable(why));
    }

    void urls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown"); // the redacted form, or the refusal
        QTest::addColumn<QString>("where"); // path, or host:port/database user
        QTest::addColumn<QString>("option");

        QTest::newRow("bare path -> SQLite file") << "/srv/rig.db"
                                                  << "/srv/rig.db"
                                                  << "/srv/rig.db"
                                                  << "";
        QTest::newRow("sqlite: prefix -> SQLite file") << "sqlite:rigs/a b.db"
                                                       << "sqlite:rigs/a b.db"
                                                       << "rigs/a b.db"
                                                       << "";
        QTest::newRow("password and sslmode -> password masked, sslmode passed on")
            << "postgresql://station:s3cr%40t@db.example:5433/rig?sslmode=verify-full"
            << "postgresql://station:***@db.example:5433/rig?sslmode=verify-full"
            << "db.example:5433/rig station"
            << "sslmode='verify-full'";
        QTest::newRow("postgres: with a socket folder -> host is the folder")
            << "postgres:///rig?host=/run/pg"
            << "postgres:///rig?host=/run/pg"
            << "/run/pg:-1/rig "
            << "connect_timeout='10'";
        QTest::newRow("password as a parameter -> masked")
            << "postgresql://u@h/db?password=s3cr%40t&application_name=it's"
            << "postgresql://u@h/db?password=***&application_name=it's"
            << "h:-1/db u"
            << "application_name='it\\'s'";
        QTest::newRow("another scheme -> refused") << "mysql://u:s3cr@t@h/db"
                                                   << "unknown kind of record 'mysql://'"
                                                   << ""
                                                   << "";
        QTest::newRow("port out of range -> refused") << "postgresql://u:s3cr@t@h:99999/db"
                                                      << "port must be a number"
                                                      << ""
                                                      << "";
        QTest::newRow("bare secret parameter -> refused, secret unshown")
            << "postgresql://h/db?s3cr@t"
            << "is not key=value"
            << ""
            << "";
    }

    void urls()
    {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        QFETCH(QString, where);
        QFETCH(QString, option);
        QString why;
        const std::optional<Location> location = parseUrl(url, &why);
        QVERIFY(!why.contains(QLatin1String("s3cr")));
        if (where.isEmpty()) {
            QVERIFY(!location);
            QVERIFY2(why.contains(shown), qPrintable(why));
            return;
        }
        QVERIFY2(location, qPrintable(why));
        QCOMPARE(location->redacted, shown);
        if (location->engine == Engine::Sqlite) {
            QCOMPARE(location->path, where);
        } else {
            QCOMPARE(QStringLiteral("%1:%2/%3 %4")
                         .arg(location->host)
                         .arg(location->port)
                         .arg(location->database, location->user),
                     where);
            QVERIFY2(location->connectOptions.contains(option),
                     qPrintable(location->connectOptions.join(' ')));
            if (!location->password.isEmpty()) {
                QCOMPARE(location->password, QStringLiteral("s3cr@t"));
                QCOMPARE(location->scrub("login as u with s3cr@t failed"),
                         QStringLiteral("login as u with *** failed"));
            }
        }
    }

    void lifecycle_data()
    {
        engineRows();
        QTest::newRow("postgres as a station role") << "postgres-station";
    }
    void lifecycle()
    {
        QFETCH(QString, engine);
        Record record;
        QVERIFY2(record.open(freshRecord(engine)), qPrintable(record.errorString()));
        const QString a = QStringLiteral("4B56000012A4"), b = QStringLiteral("4B5600001200");

        const auto first = record.reserve(1, 1, 10, "bench-1", 60);
        const auto second = record.reserve(1, 1, 4, "bench-2", 60);
        QVERIFY2(first && second, qPrintable(record.errorString()));
        QCOMPARE(second->first, 11);
        QVERIFY(record.pass(result(a, "7146", placed(*first, nastyLabel), {{"dmx.address", 1}}),
                            &*first));
        // FAIL releases the range: the next reservation gets it.
        QVERIFY(record.fail(result(b, "7126", placed(*second), {}, "verify failed"), &*second));
        const auto third = record.reserve(1, 1, 4, "bench-2", 60);
        QVERIFY(third);
        QCOMPARE(third->first, 11);

        // The unit provisioned again elsewhere leaves its old slot; history says what changed.
        const auto moved = record.reserve(1, 100, 10, "bench-1", 60);
        QVERIFY(moved);
        QVERIFY(record.pass(result(a, "7146", placed(*moved, nastyLabel), {{"dmx.address", 100}}),
                            &*moved));
        QCOMPARE(heldLines(record, 1), QStringList{"4B56000012A4 1 100+10 " + nastyLabel});
        QCOMPARE(heldLines(record, 2), QStringList());

        const auto history = record.history(a.toLower());
        QVERIFY(history);
        QCOMPARE(history->size(), 2);
        QCOMPARE(history->first().changes,
                 QStringList({"address: 1 -> 100", "dmx.address: 1 -> 100"}));
        QVERIFY(history->last().changes.isEmpty());
        const auto failed = record.history(b);
        QVERIFY(failed && failed->size() == 1 && !failed->first().pass);
        QCOMPARE(failed->first().reason, QStringLiteral("verify failed"));

        const auto map = record.map(1);
        QVERIFY(map);
        QCOMPARE(
            mapText(*map),
            QStringList({"universe 1: 1 units, 1 reservations, 498 slots free", "1-10     free",
                         "11-14    reserved by bench-2, 59 s left", "15-99    free",
                         "100-109  4B56000012A4  7146  " + nastyLabel, "110-512  free"}));
        // The picture holds the label verbatim, as well-formed XML.
        QXmlStreamReader svg(mapSvg(*map));
        QString texts;
        while (!svg.atEnd()) {
            if (svg.readNext() == QXmlStreamReader::Characters)
                texts += svg.text();
        }
        QVERIFY2(!svg.hasError(), qPrintable(svg.errorString()));
        QVERIFY(texts.contains("100-109 4B56000012A4 " + nastyLabel));
    }

    void leases_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("lease");
        QTest::addColumn<int>("nextFirst");
        QTest::addColumn<Problem>("renewal");
        for (const char *engine : {"sqlite", "postgres"}) {
            QTest::addRow("%s: expired lease -> its range is given again, renewal refused", engine)
                << engine << 0 << 1 << Problem::LeaseLost;
            QTest::addRow("%s: live lease -> the next range, renewal kept", engine)
                << engine << 60 << 11 << Problem::None;
        }
    }

    void leases()
    {
        QFETCH(QString, engine);
        QFETCH(int, lease);
        QFETCH(int, nextFirst);
        QFETCH(Problem, renewal);
        Record record;
        QVERIFY(record.open(freshRecord(engine)));
        auto dead = record.reserve(7, 1, 10, "killed-station", lease);
        const auto next = record.reserve(7, 1, 10, "bench-2", 60);
        QVERIFY2(dead && next, qPrintable(record.errorString()));
        QCOMPARE(next->first, nextFirst);
        QCOMPARE(record.renew(*dead, 60), renewal == Problem::None);
        QCOMPARE(record.problem(), renewal);
    }

    void concurrentReservers_data() { engineRows(); }
    void concurrentReservers()
    {
        QFETCH(QString, engine);
        const QString url = freshRecord(engine);
        constexpr int stations = 4, unitsEach = 8, footprint = 12;
        QAtomicInt passed;
        std::vector<std::unique_ptr<QThread>> threads;
        for (int s = 0; s < stations; ++s) {
            threads.emplace_back(QThread::create([&, s] {
                Record record; // each thread its own connection
                if (!record.open(url))
                    return;
                for (int u = 0; u < unitsEach; ++u) {
                    const auto r =
                        record.reserve(3, 1, footprint, QStringLiteral("bench-%1").arg(s), 60);
                    const QString uid = QStringLiteral("4B56%1%2")
                                            .arg(s, 4, 10, QChar('0'))
                                            .arg(u, 4, 10, QChar('0'));
                    if (r && record.pass(result(uid, "7146", placed(*r)), &*r))
                        passed.ref();
                    else
                        qWarning() << record.errorString();
                }
            }));
            threads.back()->start();
        }
        for (auto &thread : threads)
            QVERIFY(thread->wait(120000));
        QCOMPARE(int(passed), stations * unitsEach);
        Record record;
        QVERIFY(record.open(url));
        const auto held = record.units(3);
        QVERIFY(held);
        QCOMPARE(held->size(), stations * unitsEach);
        for (int i = 1; i < held->size(); ++i)
            QVERIFY(held->at(i - 1).address + footprint <= held->at(i).address);
    }

    void importLog_data() { engineRows(); }
    void importLog()
    {
        QFETCH(QString, engine);
        const QString path = m_dir.filePath(QStringLiteral("log-%1.csv").arg(engine));
        QFile log(path);
        QVERIFY(log.open(QIODevice::WriteOnly));
        const QString rows[] = {
            provision::logColumns().join(','),
            "2026-12-01T10:00:00+01:00,/dev/a,S1,7146,4B56000000A1,1.0,t.json,ab,1,1,10,\"Front, "
            "left\",PASS,",
            "2026-12-01T10:01:00+01:00,/dev/b,S2,7126,4B56000000B2,1.0,t.json,ab,1,5,4,,FAIL,no "
            "answer",
            // Overlaps the first unit's range: recorded, but the slot is not taken.
            "2026-12-01T10:02:00+01:00,/dev/b,S2,7126,4B56000000B2,1.0,t.json,ab,1,5,4,,PASS,",
            // A receiver card takes no slots: a dimmer's range over its address is no overlap.
            "2026-12-01T10:02:30+01:00,/dev/c,S3,7185,4B56000000C3,1.0,r.json,cd,1,22,0,,PASS,",
            "2026-12-01T10:03:00+01:00,/dev/a,S1,7146,4B56000000A1,1.0,t.json,ab,1,20,10,\"Front, "
            "left\",PASS,",
            "2026-12-01T10:04:00+01:00,/dev/c,S3,71", // cut short by a power cut
        };
        for (const QString &row : rows)
            log.write(row.toUtf8() + '\n');
        log.close();
        Record record;
        QVERIFY(record.open(freshRecord(engine)));
        QVector<record::LogRow> logRows;
        QString why;
        QVERIFY2(provision::readLogRows(path, logRows, &why), qPrintable(why));
        const auto once = record.importRows(logRows, path, "bench-9");
        QVERIFY2(once, qPrintable(record.errorString()));
        QCOMPARE(once->added, 5);
        QCOMPARE(once->notes.size(), 1);
        QVERIFY(once->notes.first().contains("is held by 4B56000000A1"));
        const auto again = record.importRows(logRows, path, "bench-9");
        QVERIFY(again);
        QCOMPARE(again->added, 0);
        QCOMPARE(again->skipped, 5);
        QCOMPARE(heldLines(record),
                 QStringList({"4B56000000A1 1 20+10 Front, left", "4B56000000C3 1 22+0 "}));
        const auto history = record.history("4B56000000A1");
        QVERIFY(history && history->size() == 2);
        QCOMPARE(history->first().time, QStringLiteral("2026-12-01T09:03:00Z"));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("setup"); // SQL run on the record first
        QTest::addColumn<Problem>("problem");
        QTest::addColumn<QString>("says");
        QTest::newRow("server not running -> unreachable")
            << "postgresql://postgres:" + PgServer::superPassword + "@/x?host=/nonexistent"
            << "" << Problem::Unreachable << "record unreachable: connection to server on socket";
        QTest::newRow("wrong password -> login refused")
            << m_pg.url("postgres", "postgres", "Wr0ng-Secret") << "" << Problem::Login
            << "refused the login: password authentication failed for user";
        for (const char *engine : {"sqlite", "postgres"}) {
            QTest::addRow("%s: no tables -> run init", engine)
                << freshRecord(engine, false) << "" << Problem::Schema
                << "(run vantelo-cli record init";
            QTest::addRow("%s: newer schema -> refused", engine)
                << freshRecord(engine) << "UPDATE record_schema SET version = 99" << Problem::Schema
                << "schema version 99 is newer than this program's 1";
        }
        const QString own = freshRecord("postgres");
        QTest::newRow("role without write rights -> no write rights on reserving")
            << m_pg.url(own.section('/', 3).section('?', 0, 0), "reader", "Reader-Secret")
            << "CREATE ROLE reader LOGIN PASSWORD 'Reader-Secret'; GRANT SELECT ON ALL TABLES "
               "IN SCHEMA public TO reader"
            << Problem::NoRights << "no write rights on the record: permission denied";
    }

    void refusals()
    {
        QFETCH(QString, url);
        QFETCH(QString, setup);
        QFETCH(Problem, problem);
        QFETCH(QString, says);
        QString why;
        if (!setup.isEmpty() && url.startsWith("postgresql")) {
            const QString database = url.section('/', 3).section('?', 0, 0);
            QVERIFY2(m_pg.sql(setup, &why, database), qPrintable(why));
        } else if (!setup.isEmpty()) {
            auto db = QSqlDatabase::addDatabase("QSQLITE", "setup");
            db.setDatabaseName(url);
            QVERIFY(db.open() && QSqlQuery(db).exec(setup));
            db.close();
        }
        Record record;
        const bool opened = record.open(url);
        if (problem == Problem::NoRights) {
            QVERIFY2(opened, qPrintable(record.errorString()));
            QVERIFY(!record.reserve(1, 1, 1, "bench-1", 60));
        }
        QVERIFY(!opened || problem == Problem::NoRights);
        QCOMPARE(record.problem(), problem);
        const QString error = record.errorString();
        QVERIFY2(error.contains(says), qPrintable(error));
        QVERIFY2(!error.contains("Secret") && !error.contains('\n'), qPrintable(error));
    }

    void commandLine_data()
    {
        QTest::addColumn<QString>("user"); // who runs it; empty: root
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out"); // a part of standard output
        QTest::addColumn<QString>("err"); // a part of its one line on standard error

        const QString url = freshRecord("sqlite");
        Record record;
        QVERIFY(record.open(url));
        QVERIFY(record.pass(result("4B56000012A4", "7146", {2, 1, 10, nastyLabel}), nullptr));
        const QString newer = freshRecord("sqlite");
        auto db = QSqlDatabase::addDatabase("QSQLITE", "newer");
        db.setDatabaseName(newer);
        QVERIFY(db.open() && QSqlQuery(db).exec("UPDATE record_schema SET version = 2"));
        db.close();
        // A folder that only root could write to: anyone else may read but not write beside it.
        QVERIFY(QDir(m_dir.path()).mkdir("ro"));
        QVERIFY(record.init(m_dir.filePath("ro/rig.db")));
        QFile::setPermissions(m_dir.filePath("ro"), QFile::ReadOwner | QFile::ExeOwner |
                                                        QFile::ReadOther | QFile::ExeOther);
        QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) | QFile::ExeOther);

        QTest::newRow("units -> the label verbatim, JSON keys exactly")
            << "" << QStringList{"record", "units", "--universe", "2", "--json", "--record", url}
            << 0 << "\"label\": \"Bob's '); DROP TABLE x;--\""
            << "";
        QTest::newRow("map of a universe -> the unit's range and the free gap")
            << "" << QStringList{"--record", url, "record", "map", "--universe", "2"} << 0
            << "1-10     4B56000012A4  7146  " + nastyLabel + "\n11-512   free"
            << "";
        QTest::newRow("history of an unknown unit -> 3")
            << "" << QStringList{"record", "history", "4B5600000000", "--record", url} << 3 << ""
            << "no result for 4B5600000000";
        QTest::newRow("map without a universe -> usage")
            << "" << QStringList{"record", "map", "--record", url} << 2 << ""
            << "record map needs --universe U";
        QTest::newRow("record unreachable -> 4")
            << ""
            << QStringList{"record", "units", "--record", m_pg.url().replace("host=", "host=/no")}
            << 4 << ""
            << "record unreachable: connection to server on socket \"/no/";
        QTest::newRow("wrong password -> 4")
            << ""
            << QStringList{"record", "units", "--record",
                           m_pg.url("postgres", "postgres", "Wr0ng-Secret")}
            << 4 << ""
            << "refused the login: password authentication failed";
        QTest::newRow("newer schema -> 4")
            << "" << QStringList{"record", "init", "--record", newer} << 4 << ""
            << "schema version 2 is newer than this program's 1";
        QTest::newRow("read-only folder -> 4")
            << "nobody" << QStringList{"record", "units", "--record", m_dir.filePath("ro/rig.db")}
            << 4 << ""
            << "no write rights on the record: the folder";
    }

    void commandLine()
    {
        QFETCH(QString, user);
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const QString program = QCoreApplication::applicationDirPath() + "/../cli/vantelo-cli";
        QProcess process;
        if (user.isEmpty())
            process.start(program, arguments);
        else
            process.start("runuser", QStringList{"-u", user, "--", program} + arguments);
        QVERIFY(process.waitForFinished(30000));
        const QString stdOut = QString::fromUtf8(process.readAllStandardOutput());
        const QString stdErr = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(process.exitCode(), code);
        QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
        QVERIFY2(stdErr.contains(err) && stdErr.count('\n') <= 2 && !stdErr.contains("Secret"),
                 qPrintable(stdErr));
        if (arguments.contains("--json")) {
            const QJsonArray units = QJsonDocument::fromJson(stdOut.toUtf8())["units"].toArray();
            QCOMPARE(units.size(), 1);
            QCOMPARE(units.first().toObject().keys(),
                     QStringList({"address", "footprint", "label", "model", "slot", "station",
                                  "time", "uid", "universe"}));
        }
    }

    void audit_data()
    {
        QTest::addColumn<QString>("recorded"); // the record's dmx.address: "unit", a number, none
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        QTest::newRow("unit as recorded -> matches") << "unit" << true << 0 << "  matches";
        QTest::newRow("address changed behind the record's back -> differs, both values")
            << "77" << true << 1 << "1 setting differs\n    dmx.address  record 77  unit 1";
        QTest::newRow("unit without a PASS -> not in the record")
            << "" << true << 1 << "  not in the record";
        QTest::newRow("record unreachable -> 4, nothing sent to the unit")
            << "unit" << false << 4 << "";
    }

    void audit()
    {
        QFETCH(QString, recorded);
        QFETCH(bool, reachable);
        QFETCH(int, code);
        QFETCH(QString, says);
        sim::PtyServer unit("7146");
        QVERIFY(unit.start());
        QString uid;
        QJsonObject settings = snapshotOf(unit, &uid);
        QVERIFY(!settings.isEmpty());
        if (recorded != "unit")
            settings["dmx.address"] = recorded.toInt();
        const QString url = reachable ? freshRecord("sqlite") : m_dir.filePath("none/rig.db");
        Record record;
        if (reachable && !recorded.isEmpty()) {
            QVERIFY(record.open(url));
            QVERIFY(record.pass(result(uid, "7146", {}, settings), nullptr));
        }
        const int sent = unit.commandLog().size();
        QString out;
        // As a technician types it: relative to the folder the shell is in.
        const QFileInfo port(unit.portPath());
        const QString before = QDir::currentPath();
        QDir::setCurrent(port.dir().absoluteFilePath(".."));
        const int exit =
            run({"audit", "--record", url, "--port", port.dir().dirName() + '/' + port.fileName()},
                out);
        QDir::setCurrent(before);
        QCOMPARE(exit, code);
        QVERIFY2(out.contains(says), qPrintable(out));
        if (!reachable)
            QCOMPARE(unit.commandLog().size(), sent);
    }

    void replace_data()
    {
        QTest::addColumn<QString>("model"); // the attached unit's
        QTest::addColumn<bool>("passed");   // the old unit has a PASS in the record
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        QTest::newRow("spare of the family -> the old slot and settings, read back")
            << "7147" << true << 0
            << "4B560000BBBB replaces 4B560000AAAA in universe 1, "
               "address 21-30, label \"Truss left\"";
        QTest::newRow("unit of another family -> refused, nothing written")
            << "7126" << true << 2 << "is a 712x, 4B560000AAAA was a 714x; nothing sent";
        QTest::newRow("old unit without a PASS -> refused, nothing sent")
            << "7147" << false << 2 << "4B560000AAAA has no PASS result";
    }

    void replace()
    {
        QFETCH(QString, model);
        QFETCH(bool, passed);
        QFETCH(int, code);
        QFETCH(QString, says);
        sim::PtyServer old("7146"), spare(model);
        old.setSeed(2);
        old.setUid("4B560000AAAA");
        spare.setSeed(0);
        spare.setUid("4B560000BBBB");
        QVERIFY(old.start() && spare.start());
        QString uid;
        const QJsonObject recorded = snapshotOf(old, &uid);
        Record record;
        QVERIFY(record.open(freshRecord("sqlite")));
        if (passed)
            QVERIFY(record.pass(result(uid, "7146", {1, 21, 10, "Truss left"}, recorded), nullptr));
        const int sent = spare.commandLog().size();
        QString out;
        QCOMPARE(run({"replace", uid, "--record", record.redactedUrl(), "--port", spare.portPath()},
                     out),
                 code);
        QVERIFY2(out.contains(says), qPrintable(out));
        if (code != 0) {
            const QStringList after = spare.commandLog().mid(sent);
            QVERIFY2(passed || after.isEmpty(), qPrintable(after.join(' ')));
            QVERIFY(!after.join('\n').contains("set"));
            return;
        }
        QVERIFY(!out.contains(" 0 settings written"));
        const QVector<Difference> left = differences(recorded, snapshotOf(spare, &uid));
        QVERIFY2(left.isEmpty(), qPrintable(left.isEmpty() ? QString() : left.first().key));
        QCOMPARE(heldLines(record), QStringList{"4B560000BBBB 1 21+10 Truss left"});
        QCOMPARE(record.history("4B560000AAAA")->size(), 1);
    }

    // Stations reserving in one universe through one record. event: "two" a second station, in
    // another process, at once; "down", "password" the record unusable at start; "stop" the
    // server stopped once the first unit passed; "kill" the other station SIGKILLed then.
    void stations_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        QTest::newRow("sqlite: two stations -> no overlap, {n} unique in address order")
            << "sqlite"
            << "two" << 0 << "3 passed, 0 failed";
        QTest::newRow("postgres: two stations -> the same") << "postgres"
                                                            << "two" << 0 << "3 passed, 0 failed";
        QTest::newRow("server not running -> 4, one line, nothing sent")
            << "postgres"
            << "down" << 4 << "record unreachable";
        QTest::newRow("wrong password -> 4, one line, redacted, nothing sent")
            << "postgres"
            << "password" << 4 << "refused the login";
        QTest::newRow("server stopped mid-batch -> the rest fail unreachable, 4, log complete")
            << "postgres"
            << "stop" << 4 << "FAIL 7126 4B5600BB0001";
        QTest::newRow("two stations on one plan -> each slot once, with the plan's UUID; exported "
                      "and planned again -> the same slots")
            << "sqlite"
            << "plan" << 0 << "3 passed, 0 failed";
        QTest::newRow("station killed mid-batch -> its reservations free after the lease")
            << "sqlite"
            << "kill" << 0 << "";
    }

    void stations()
    {
        QFETCH(QString, engine);
        QFETCH(QString, event);
        QFETCH(int, code);
        QFETCH(QString, says);
        QString url = freshRecord(engine);
        if (event == "down")
            url = "postgresql://postgres:" + PgServer::superPassword + "@/x?host=/nonexistent";
        if (event == "password")
            url = m_pg.url(url.section('/', 3).section('?', 0, 0), "postgres", "Wr0ng-Secret");
        QTemporaryDir dir;
        QFile file(dir.filePath("t.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"format": "vantelo-settings", "version": 1, "family": "712x",
                      "settings": {"dmx.personality": "8-bit"}})");
        file.close();
        // Station 0 takes units 0, 2, 4, station 1 the others; the first of each is fast.
        std::vector<std::unique_ptr<sim::PtyServer>> units;
        QStringList ports[2];
        for (int i = 0; i < (event == "stop" ? 2 : 6); ++i) {
            units.push_back(std::make_unique<sim::PtyServer>("7126"));
            units.back()->setUid(QStringLiteral("4B5600BB%1").arg(i, 4, 10, QLatin1Char('0')));
            units.back()->setLatencyMs(event == "stop" ? 400 * i : 150 * (i / 2));
            QVERIFY(units.back()->start());
            ports[event == "stop" ? 0 : i % 2] += QStringList{"--port", units.back()->portPath()};
        }
        const auto logPath = [&](int station) { return dir.filePath(QString::number(station)); };
        const auto log = [&](int station) {
            QFile file(logPath(station));
            return file.open(QIODevice::ReadOnly) ? QString(file.readAll()) : QString();
        };
        // A short lease only where the test waits for one to run out: on a loaded machine a
        // renewal may come late, and the unit would lose its range.
        QStringList options = {"--start-address",           "1", "--label", "#{n}", "--lease",
                               event == "kill" ? "5" : "60"};
        // A plan of the same slots in reverse order, each with its own UUID.
        const auto planned = [](int i) {
            return QUuid::fromString(
                QString("{%1-0000-4000-8000-000000000000}").arg(i, 8, 10, QLatin1Char('0')));
        };
        if (event == "plan") {
            QFile plan(dir.filePath("plan.csv"));
            QVERIFY(plan.open(QIODevice::WriteOnly));
            plan.write("uuid,label,model,universe,address,personality\n");
            for (int i = 5; i >= 0; --i)
                plan.write(QString("%1,#%2,7126,1,%3,8-bit\n")
                               .arg(planned(i).toString())
                               .arg(i + 1)
                               .arg(2 * i + 1)
                               .toUtf8());
            options = QStringList{"--plan", plan.fileName()};
        }
        const auto arguments = [&](int station) {
            return QStringList{"provision", file.fileName(),
                               "--log",     logPath(station),
                               "--record",  url,
                               "--station", "bench-" + QString::number(station)} +
                   options + ports[station];
        };
        QProcess other;
        if (event == "two" || event == "kill" || event == "plan") {
            other.start(QCoreApplication::applicationDirPath() + "/../cli/vantelo-cli",
                        arguments(1));
            QVERIFY(other.waitForStarted());
        }
        Record record;
        if (event == "kill") {
            // Once a unit is being written.
            QVERIFY(record.open(url));
            QTRY_VERIFY_WITH_TIMEOUT(!record.map(1)->reservations.isEmpty(), 60000);
            ::kill(pid_t(other.processId()), SIGKILL);
            QVERIFY(other.waitForFinished());
            QVERIFY(!record.map(1)->reservations.isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(record.map(1)->reservations.isEmpty(), 20000);
            QCOMPARE(record.reserve(1, 1, 2, "bench-2", 60)->first,
                     2 * record.units(1)->size() + 1);
            return;
        }
        QTimer stopper;
        connect(&stopper, &QTimer::timeout, this, [&] {
            if (log(0).contains(",PASS,") && m_pg.isRunning())
                m_pg.stopImmediately();
        });
        if (event == "stop")
            stopper.start(10);
        QString out;
        QCOMPARE(run(arguments(0), out), code);
        QVERIFY2(out.contains(says) && !out.contains("Secret"), qPrintable(out));
        for (const auto &unit : units) // nothing sent to a unit when the record was unusable
            QVERIFY((event != "down" && event != "password") != unit->commandLog().isEmpty());
        QVERIFY(code == 0 ||
                units.back()->commandLog().filter(QRegularExpression("^set")).isEmpty());
        if (code == 4 && event != "stop") {
            QCOMPARE(out.count('\n'), 1);
            return;
        }
        if (event == "stop") {
            QVERIFY2(out.contains("the record became unreachable"), qPrintable(out));
            QCOMPARE(log(0).count(",PASS,") + log(0).count(",FAIL,record unreachable"), 2);
            QString why;
            QVERIFY2(m_pg.start(&why), qPrintable(why));
        } else {
            // Both stations share two cores with the server and the units: on a loaded machine
            // the other one may finish long after this one. The test's own limit bounds it.
            QVERIFY(other.state() == QProcess::NotRunning || other.waitForFinished(150000));
            QCOMPARE(other.exitCode(), 0);
        }
        // Every PASS of the logs is in the record (import adds what a lost record missed), held
        // where the unit was set, labelled in address order.
        QVERIFY(record.open(url));
        QVector<record::LogRow> logRows;
        QString logWhy;
        QVERIFY2(provision::readLogRows(logPath(0), logRows, &logWhy), qPrintable(logWhy));
        const auto summary = record.importRows(logRows, logPath(0), "bench-0");
        QVERIFY(summary && (event == "stop" || summary->added == 0));
        const QVector<HeldSlot> held = *record.units(1);
        QCOMPARE(held.size(), event == "stop" ? 1 : 6);
        for (int i = 0; i < held.size(); ++i) {
            QCOMPARE(held[i].address, 2 * i + 1);
            QCOMPARE(held[i].label, QStringLiteral("#%1").arg(i + 1));
            const auto unit = std::find_if(units.begin(), units.end(), [&](const auto &u) {
                return u->state().rootLabel == held[i].label;
            });
            QVERIFY(unit != units.end() && (*unit)->state().dmxAddress == held[i].address);
        }
        if (event != "plan")
            return;
        // The record lists the plan's UUIDs; its export, planned again into a fresh record, gives
        // the units the same slots.
        QString json, listed;
        QCOMPARE(run({"record", "units", "--json", "--record", url}, json), 0);
        for (const QJsonValue unit : QJsonDocument::fromJson(json.toUtf8())["units"].toArray())
            listed += QString("%1 %2,").arg(unit["address"].toInt()).arg(unit["slot"].toString());
        const auto placesOf = [](Record &r) {
            QString out;
            const QVector<HeldSlot> held = r.units(std::nullopt).value_or(QVector<HeldSlot>());
            for (const HeldSlot &h : held)
                out += QString("%1 %2 %3 %4,").arg(h.slot, h.label).arg(h.universe).arg(h.address);
            return out;
        };
        QString expected;
        for (int i = 0; i < 6; ++i)
            expected +=
                QString("%1 %2,").arg(2 * i + 1).arg(planned(i).toString(QUuid::WithoutBraces));
        QCOMPARE(listed, expected);
        const QString second = freshRecord(engine), mvr = dir.filePath("rig.mvr");
        QCOMPARE(run({"export", "--record", url, "--out", mvr}, out), 0);
        QCOMPARE(run(QStringList{"provision", file.fileName(), "--log", dir.filePath("2"),
                                 "--record", second, "--plan", mvr} +
                         ports[0] + ports[1],
                     out),
                 0);
        Record again;
        QVERIFY(again.open(second));
        QCOMPARE(placesOf(again), placesOf(record));
    }

    // Last: it stops the server the other tests share.
    void serverStoppedMidBatch_unreachableThenCommittedReservationHolds()
    {
        const QString url = freshRecord("postgres");
        Record station;
        QVERIFY(station.open(url));
        const auto held = station.reserve(5, 1, 10, "bench-1", 600);
        QVERIFY(held);
        m_pg.stopImmediately();
        QVERIFY(!station.reserve(5, 1, 10, "bench-1", 60));
        QCOMPARE(station.problem(), Problem::Unreachable);
        QVERIFY2(station.errorString().contains("record unreachable") &&
                     !station.errorString().contains(PgServer::superPassword),
                 qPrintable(station.errorString()));
        QString why;
        QVERIFY2(m_pg.start(&why), qPrintable(why));
        // A new connection works, and the reservation committed before the stop still holds.
        Record again;
        QVERIFY(again.open(url));
        const auto next = again.reserve(5, 1, 10, "bench-2", 60);
        QVERIFY(next);
        QCOMPARE(next->first, 11);
    }
};

QTEST_GUILESS_MAIN(TestRecord)
#include "tst_record.moc"
