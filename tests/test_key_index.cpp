// The index behind the list's marks: texts to the sorted labels of the rows holding them, kept
// compact. Checked against a plain map through long random runs of entries and leaves, which
// pass through its growth, its reuse of forgotten slots, and texts going from one holder to
// several and back. As in the list, a label holds one text, which the index asks of it.
#include "key_index.h"

#include <QtTest>

#include <map>
#include <random>
#include <string>
#include <vector>

using hotkeys::KeyIndex;

namespace {

std::vector<KeyIndex::Label> labels_of(const KeyIndex& index, const std::string& key,
                                       KeyIndex::Holds holds) {
    const KeyIndex::Holders holders = index.find(key, holds);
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
        // Label n holds the text pool[n % keys], whether it is in the index or not.
        const auto key_of = [&](KeyIndex::Label label) -> const std::string& {
            return pool[static_cast<std::size_t>(label % pool.size())];
        };
        const auto holds = [&](KeyIndex::Label label, std::string_view key) {
            return key_of(label) == key;
        };
        KeyIndex index;
        std::map<std::string, std::vector<KeyIndex::Label>> expected;
        const auto check_all = [&] {
            for (const std::string& key : pool) {
                const auto found = expected.find(key);
                const std::vector<KeyIndex::Label> want =
                    found == expected.end() ? std::vector<KeyIndex::Label>() : found->second;
                QCOMPARE(labels_of(index, key, holds), want);
            }
            QVERIFY(index.find("never entered", holds).empty());
        };
        for (int step = 0; step < 60000; ++step) {
            const std::string& drawn = pool[random() % pool.size()];
            // Leaves mostly take a label the key holds, so that keys are often forgotten whole.
            const bool leaving = random() % 2 == 1;
            const auto label = leaving && !expected[drawn].empty() && random() % 4 != 0
                                   ? expected[drawn][random() % expected[drawn].size()]
                                   : static_cast<KeyIndex::Label>(random() % labels) + 1;
            const std::string& key = key_of(label);
            auto& held = expected[key];
            const auto at = std::lower_bound(held.begin(), held.end(), label);
            const bool present = at != held.end() && *at == label;
            // Entries and leaves in turns, now and then a leave of a label not there.
            if (!leaving) {
                if (!present) {
                    index.enter(key, label, holds);
                    held.insert(at, label);
                }
            } else {
                index.leave(key, label, holds);
                if (present)
                    held.erase(at);
            }
            if (held.empty())
                expected.erase(key);
            if (expected.count(drawn) && expected[drawn].empty())
                expected.erase(drawn);
            if (step % 7919 == 0)
                check_all();
        }
        check_all();
        // Everything left, and the index is as empty as a new one.
        for (const auto& [key, held] : expected) {
            for (const KeyIndex::Label label : held)
                index.leave(key, label, holds);
        }
        expected.clear();
        check_all();
        const auto label = static_cast<KeyIndex::Label>(pool.size());
        index.enter(pool.front(), label, holds);
        QCOMPARE(labels_of(index, pool.front(), holds), std::vector<KeyIndex::Label>({label}));
    }

    void an_empty_text_is_never_held() {
        const auto holds = [](KeyIndex::Label, std::string_view key) { return key == "a"; };
        KeyIndex index;
        index.enter("", 1, holds);
        QVERIFY(index.find("", holds).empty());
        index.enter("a", 1, holds);
        index.leave("", 1, holds);
        QCOMPARE(labels_of(index, "a", holds), std::vector<KeyIndex::Label>({1}));
    }

    void labels_come_in_order_whatever_order_they_enter() {
        const auto holds = [](KeyIndex::Label, std::string_view key) { return key == "ctrl+t"; };
        KeyIndex index;
        for (const KeyIndex::Label label : {30, 10, 20, 40})
            index.enter("ctrl+t", label, holds);
        QCOMPARE(labels_of(index, "ctrl+t", holds), std::vector<KeyIndex::Label>({10, 20, 30, 40}));
        index.leave("ctrl+t", 20, holds);
        index.leave("ctrl+t", 99, holds);
        index.leave("ctrl+t", 10, holds);
        index.leave("ctrl+t", 40, holds);
        QCOMPARE(labels_of(index, "ctrl+t", holds), std::vector<KeyIndex::Label>({30}));
        index.clear();
        QVERIFY(index.find("ctrl+t", holds).empty());
    }
};

QTEST_APPLESS_MAIN(TestKeyIndex)
#include "test_key_index.moc"
