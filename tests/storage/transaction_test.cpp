// Transactions and the operations written for them: all or nothing, the
// error number a refusal keeps, rows inserted many at a time.
#include <gtest/gtest.h>

#include "api/json.hpp"
#include "model/records.hpp"
#include "storage/operations.hpp"
#include "tests/support/support.hpp"

namespace {

using api::Attestation;

class TransactionTest : public testing_support::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        sql("TRUNCATE TABLE `attestation`");
    }

    std::vector<Attestation> rows() { return storage::readAll<Attestation>(*db); }
};

TEST_F(TransactionTest, WorkThatSucceedsIsCommittedAndWorkThatFailsLeavesNothing) {
    Attestation kept{0, "Экзамен", "Э"};
    EXPECT_TRUE(db->transaction("two forms", [&](storage::Transaction& tx) {
        EXPECT_TRUE(storage::insert(tx, kept));
        Attestation second{0, "Зачёт", "З"};
        return storage::insert(tx, second);
    }));
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_EQ(kept.ID, 1u);

    // A duplicate key half-way: the insert before it goes too, and the
    // refusal keeps the server's error number.
    const storage::Status refused = db->transaction("a duplicate", [&](storage::Transaction& tx) {
        Attestation third{0, "Курсовой проект", "КП"};
        EXPECT_TRUE(storage::insert(tx, third));
        Attestation again{1, "Экзамен", "Э"};
        return storage::insert(tx, again);
    });
    EXPECT_EQ(refused, storage::Status::refused);
    EXPECT_EQ(refused.code(), storage::Status::duplicateKey);
    EXPECT_EQ(rows().size(), 2u);

    // Work may refuse by itself.
    EXPECT_EQ(db->transaction("a refusal of its own", [&](storage::Transaction& tx) {
        EXPECT_TRUE(storage::removeByKey<Attestation>(tx, 1));
        return storage::Status(storage::Status::noRow);
    }),
              storage::Status::noRow);
    EXPECT_EQ(rows().size(), 2u);
    failures->clear();  // the duplicate was reported, as it should be
}

TEST_F(TransactionTest, ManyRowsGoInAtOnceAndEveryFieldCanBeSetOrTheRowRemoved) {
    std::vector<Attestation> many;
    for (std::uint64_t id = 1; id <= 300; ++id) many.push_back({id, "Форма " + std::to_string(id), ""});
    ASSERT_TRUE(storage::insertRows<Attestation>(*db, many));
    EXPECT_EQ(api::json::listText(rows()), api::json::listText(many));

    // Zero values are set too, unlike updateNonZero.
    ASSERT_TRUE(storage::updateEvery(*db, Attestation{7, "", "Э"}));
    Attestation seven;
    ASSERT_TRUE(storage::readByKey(*db, 7, seven));
    EXPECT_EQ(api::json::recordText(seven), api::json::recordText(Attestation{7, "", "Э"}));
    EXPECT_EQ(storage::updateEvery(*db, Attestation{0, "x", "y"}), storage::Status::noRow);

    ASSERT_TRUE(storage::removeByKey<Attestation>(*db, 7));
    EXPECT_EQ(storage::readByKey(*db, 7, seven), storage::Status::noRow);
    EXPECT_EQ(rows().size(), 299u);

    // A duplicate within the rows refuses their statement.
    const storage::Status duplicate = storage::insertRows<Attestation>(*db, std::vector<Attestation>{{7, "a", ""}, {8, "b", ""}});
    EXPECT_EQ(duplicate.code(), storage::Status::duplicateKey);
    failures->clear();
}

}  // namespace
