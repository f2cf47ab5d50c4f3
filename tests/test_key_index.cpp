// The index behind the list's marks: texts to the sorted labels of the rows holding them, kept
// compact. Checked against a plain map through long random runs of entries and leaves, which
// pass through its growth, its reuse of forgotten slots and its dropping of dead key bytes.
#include "key_index.h"

#include <QtTest>

#include <map>
#include <random>
#include <string>
#include <vector>

using hotkeys::KeyIndex;

namespace {

std::vector<KeyIndex::Label> labels_of(const KeyIndex& index, const std::string& key) {
    const KeyIndex::Holders holders = index.find(key);
    return std::vector<KeyIndex::Label>(holders.begin(), holders.end());
}

} // namespace

class TestKeyIndex : public QObject {
    Q_OBJECT

private slots:
    void holds_what_a_map_holds_through_random_edits_data() {
        QTest::addColumn<int>("keys");
        QTest::addColumn<int>("labels");
        QTest::addColumn<unsigned>("seed");
        // Few keys with many holders each (hotkeys); many keys held once or twice (names).
        QTest::newRow("shared keys") << 12 << 400 << 1u;
        QTest::newRow("mostly unique keys") << 3000 << 4000 << 2u;
        QTest::newRow("keys that are prefixes of others") << 300 << 600 << 3u;
    }
    void holds_what_a_map_holds_through_random_edits() {
        QFETCH(int, keys);
        QFETCH(int, labels);
        QFETCH(unsigned, seed);
        std::mt19937 random(seed);
        std::vector<std::string> pool;
        for (int k = 0; k < keys; ++k) {
            // "Mode 7", "Mode 77", "Mode 777" in the third case: keys sharing their start.
            pool.push_back(QTest::currentDataTag() == QByteArray("keys that are prefixes of others")
                               ? std::string(static_cast<std::size_t>(k % 7 + 1), 'a' + k % 5) +
                                     std::to_string(k / 35)
                               : "Mode " + std::to_string(k) + " \xC2\xB7 " +
                                     std::string(static_cast<std::size_t>(k % 13), 'x'));
        }
        KeyIndex index;
        std::map<std::string, std::vector<KeyIndex::Label>> expected;
        const auto check_all = [&] {
            for (const std::string& key : pool) {
                const auto found = expected.find(key);
                const std::vector<KeyIndex::Label> want =
                    found == expected.end() ? std::vector<KeyIndex::Label>() : found->second;
                QCOMPARE(labels_of(index, key), want);
            }
            QVERIFY(index.find("never entered").empty());
        };
        for (int step = 0; step < 60000; ++step) {
            const std::string& key = pool[random() % pool.size()];
            auto& held = expected[key];
            // Leaves mostly take a label the key holds, so that keys are often forgotten whole.
            const bool leaving = random() % 2 == 1;
            const auto label = leaving && !held.empty() && random() % 4 != 0
                                   ? held[random() % held.size()]
                                   : static_cast<KeyIndex::Label>(random() % labels) + 1;
            const auto at = std::lower_bound(held.begin(), held.end(), label);
            const bool present = at != held.end() && *at == label;
            // Entries and leaves in turns, now and then a leave of a label not there.
            if (!leaving) {
                if (!present) {
                    index.enter(key, label);
                    held.insert(at, label);
                }
            } else {
                index.leave(key, label);
                if (present)
                    held.erase(at);
            }
            if (held.empty())
                expected.erase(key);
            if (step % 7919 == 0)
                check_all();
        }
        check_all();
        // Everything left, and the index is as empty as a new one.
        for (const auto& [key, held] : expected) {
            for (const KeyIndex::Label label : held)
                index.leave(key, label);
        }
        expected.clear();
        check_all();
        index.enter(pool.front(), 5);
        QCOMPARE(labels_of(index, pool.front()), std::vector<KeyIndex::Label>({5}));
    }

    void an_empty_text_is_never_held() {
        KeyIndex index;
        index.enter("", 1);
        QVERIFY(index.find("").empty());
        index.enter("a", 1);
        index.leave("", 1);
        QCOMPARE(labels_of(index, "a"), std::vector<KeyIndex::Label>({1}));
    }

    void labels_come_in_order_whatever_order_they_enter() {
        KeyIndex index;
        for (const KeyIndex::Label label : {30, 10, 20, 40})
            index.enter("ctrl+t", label);
        QCOMPARE(labels_of(index, "ctrl+t"), std::vector<KeyIndex::Label>({10, 20, 30, 40}));
        index.leave("ctrl+t", 20);
        index.leave("ctrl+t", 99);
        index.leave("ctrl+t", 10);
        index.leave("ctrl+t", 40);
        QCOMPARE(labels_of(index, "ctrl+t"), std::vector<KeyIndex::Label>({30}));
        index.clear();
        QVERIFY(index.find("ctrl+t").empty());
    }
};

QTEST_APPLESS_MAIN(TestKeyIndex)
#include "test_key_index.moc"
