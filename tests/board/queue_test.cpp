// The queue in the store itself: claims, leases, stale writes, schema upgrades.
#include "board/identity.h"
#include "board_fixture.h"

namespace kv::board::testing {
namespace {

// Each test gets a fresh fixture: its connection opens first, then SetUp empties the store, so no
// test sees another's runs. The token is new per test too, which makes it the one that claims a
// name in the emptied store.
class Queue : public ::testing::Test {
  protected:
    void SetUp() override { emptyStore(); }

    // Submits under the fixture's one token, so repeated calls for "ann" come from the same player
    // and are accepted. Callers pass a different demo text for each run.
    std::int64_t submit(const std::string& demo, const std::string& name = "ann", int rules = 2) {
        Submission s{name, token_, demo, sha256Hex(demo), rules, std::nullopt};
        const Submitted out = submitRun(db_, s);
        // EXPECT, not ASSERT: a fatal assertion needs a function returning void. After a failure
        // the id is still returned and the test goes on.
        EXPECT_TRUE(out.kind == Submitted::Kind::Created) << static_cast<int>(out.kind);
        return out.id;
    }
    pqxx::connection db_{database()};
    std::string token_ = newToken();
};

TEST_F(Queue, ClaimsSkipEachOthersRunsAndOnlyTheirRules) {
    // All under one name, `a` being the oldest; the third run is for rules 1, the others for rules
    // 2.
    const std::int64_t a = submit("a"), b = submit("b"), old = submit("c", "ann", 1);
    pqxx::connection other(database());
    // Held open: the first claim's row stays locked while the second looks.
    pqxx::work holding(other);
    // The lock lasts until `holding` ends. It has to be taken on a connection of its own, because
    // a transaction is never blocked by its own locks.
    const pqxx::result locked =
        holding.exec_params("SELECT id FROM runs WHERE id = $1 FOR UPDATE", a);
    ASSERT_EQ(locked.size(), 1u);
    // The numbers are the worker's rules, the lease in seconds and the most attempts a run may
    // have.
    const std::optional<Lease> first = claimRun(db_, "w1", 2, 10, 3);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, b);  // `a` is locked: skipped, not waited for
    // Rolling back frees the row without having changed it, so the next claim finds `a` still
    // queued.
    holding.abort();
    const std::optional<Lease> second = claimRun(db_, "w2", 2, 10, 3);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id, a);
    EXPECT_FALSE(claimRun(db_, "w3", 2, 10, 3));  // the rules-1 run is not for this worker
    const std::optional<Lease> older = claimRun(db_, "w4", 1, 10, 3);
    ASSERT_TRUE(older);
    EXPECT_EQ(older->id, old);
}

TEST_F(Queue, AnExpiredLeaseIsClaimedAgainAndTheStaleHolderIsRefused) {
    const std::int64_t id = submit("a");
    // A lease of 0.2 s, which the sleep of 0.3 s below outlasts. The claim in between must come
    // well inside those 0.2 s.
    const std::optional<Lease> stale = claimRun(db_, "dead", 2, 0.2, 3);
    ASSERT_TRUE(stale);
    EXPECT_FALSE(claimRun(db_, "w2", 2, 10, 3));  // still leased
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::optional<Lease> fresh = claimRun(db_, "w2", 2, 10, 3);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->id, id);
    // The claim that ran out counts as an attempt, so the second claim reports 2.
    EXPECT_EQ(fresh->attempts, 2);
    EXPECT_FALSE(renewLease(db_, *stale, 10));
    // The stale holder offers 900 and the fresh one 100: the 100 read back at the end shows that
    // the refused verdict left no trace in the run.
    Verdict v{Verdict::Kind::Verified, 900, 1, 300, "", {}};
    EXPECT_FALSE(finishRun(db_, *stale, "dead", 2, v));
    EXPECT_TRUE(renewLease(db_, *fresh, 10));
    v.score = 100;
    EXPECT_TRUE(finishRun(db_, *fresh, "w2", 2, v));
    EXPECT_FALSE(finishRun(db_, *fresh, "w2", 2, v));  // once only
    const std::optional<RunView> run = findRun(db_, id);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, "verified");
    EXPECT_EQ(run->score, 100);
    // Put together from the worker's name and the rules number given to finishRun.
    EXPECT_EQ(run->verifiedBy, "w2 (rules 2)");
}

TEST_F(Queue, ARunWhoseReplaysBreakDownFailsAfterItsAttempts) {
    const std::int64_t id = submit("a");
    // A run given back with attempts left can be claimed at once: the loop claims it again without
    // waiting for its lease of 10 s to end.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const std::optional<Lease> lease = claimRun(db_, "w", 2, 10, 3);
        ASSERT_TRUE(lease) << attempt;
        EXPECT_EQ(lease->attempts, attempt);
        EXPECT_TRUE(giveBack(db_, *lease, "its replay crashed (Segmentation fault)", 3));
    }
    EXPECT_FALSE(claimRun(db_, "w", 2, 10, 3));
    std::optional<RunView> run = findRun(db_, id);
    EXPECT_EQ(run->status, "failed");
    EXPECT_EQ(run->reason, "its replay crashed (Segmentation fault)");
    // Workers that die (their leases run out) count as well.
    const std::int64_t other = submit("b");
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Nobody gives this run back. Each claim lasts 0.05 s and the sleep 0.08 s, so the next
        // round takes it over as expired.
        ASSERT_TRUE(claimRun(db_, "w", 2, 0.05, 3));
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
    // The third lease has run out and three attempts are used up, so this claim gets nothing, and
    // the run reads as failed afterwards.
    EXPECT_FALSE(claimRun(db_, "w", 2, 10, 3));
    run = findRun(db_, other);
    EXPECT_EQ(run->status, "failed");
    EXPECT_EQ(run->reason, "its replay stopped its worker 3 times");
}

TEST_F(Queue, TheBoardTakesANamesBestOnceAndTiesGoToTheEarlierRun) {
    const std::string bob = newToken();
    struct Entry {
        std::string name, token;
        std::int64_t score;
    };
    // Ann's best is her second run and bob's his second, both 900. Ann's has index 2 and bob's 3,
    // so the tie goes to her; her later 300 must not replace her 900.
    const std::vector<Entry> entries = {{"ann", token_, 500},
                                        {"bob", bob, 700},
                                        {"ann", token_, 900},
                                        {"bob", bob, 900},
                                        {"ann", token_, 300}};
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string demo = "demo " + std::to_string(i);
        Submission s{entries[i].name, entries[i].token, demo, sha256Hex(demo), 2, std::nullopt};
        ids.push_back(submitRun(db_, s).id);
        // Each run is claimed and finished before the next is submitted, so the queue holds one
        // run and the claim can't return another.
        const std::optional<Lease> lease = claimRun(db_, "w", 2, 10, 3);
        ASSERT_TRUE(lease);
        ASSERT_TRUE(finishRun(db_, *lease, "w", 2,
                              {Verdict::Kind::Verified, entries[i].score, 2, 1, "", {}}));
    }
    // A rejected run is never listed.
    Submission s{"cat", "", "rejected", sha256Hex("rejected"), 2, 5000};
    submitRun(db_, s);
    const std::optional<Lease> lease = claimRun(db_, "w", 2, 10, 3);
    // Rejected with 5000, a score that would head the list if rejected runs counted.
    ASSERT_TRUE(finishRun(db_, *lease, "w", 2, {Verdict::Kind::Rejected, 5000, 2, 1, "no", {}}));

    const std::vector<BoardEntry> best = bestRuns(db_, 10, false);
    // Five verified runs by two names give two entries.
    ASSERT_EQ(best.size(), 2u);
    EXPECT_EQ(best[0].name, "ann");  // 900 first, by the earlier run
    EXPECT_EQ(best[0].id, ids[2]);
    EXPECT_EQ(best[0].rank, 1);
    EXPECT_EQ(best[1].name, "bob");
    EXPECT_EQ(best[1].id, ids[3]);
    EXPECT_EQ(best[1].rank, 2);
    EXPECT_EQ(bestRuns(db_, 1, false).size(), 1u);
}

TEST_F(Queue, ANameIsClaimedOnceWhenTwoFirstRunsComeTogether) {
    // Sized before the threads start: each writes its own element, so they need no lock, and the
    // vector never moves.
    std::vector<Submitted> results(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&results, i] {
            // One connection per thread, as a pqxx connection must not be used by several at once.
            pqxx::connection db(database());
            const std::string demo = "demo " + std::to_string(i);
            // With no token, each thread asks for the name as a newcomer. One gets it along with a
            // new token; the other seven find it taken.
            results[i] = submitRun(db, {"zed", "", demo, sha256Hex(demo), 2, std::nullopt});
        });
    for (std::thread& t : threads) t.join();
    int created = 0, taken = 0;
    for (const Submitted& r : results) {
        if (r.kind == Submitted::Kind::Created) {
            ++created;
            EXPECT_FALSE(r.token.empty());
        }
        if (r.kind == Submitted::Kind::NameTaken) ++taken;
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(taken, 7);
    // The seven refused submissions leave no run behind.
    EXPECT_EQ(count("SELECT count(*) FROM runs"), 1);
    // Only the token's hash is kept.
    const std::string token = std::find_if(results.begin(), results.end(), [](const Submitted& r) {
                                  return !r.token.empty();
                              })->token;
    EXPECT_EQ(count("SELECT count(*) FROM players WHERE token_hash = '" + tokenHash(token) + "'"),
              1);
    // Looks for the plain token anywhere inside the column, which a comparison for equality would
    // miss.
    EXPECT_EQ(count("SELECT count(*) FROM players WHERE strpos(token_hash, '" + token + "') > 0"),
              0);
}

TEST(Schema, IsUpgradedOnceByManyStartersAndRefusesANewerOne) {
    {
        pqxx::connection db(database());
        // PostgreSQL refuses to create or drop a database inside a transaction block, so these
        // statements run without one. The drop clears what an earlier run of the test left.
        pqxx::nontransaction t(db);
        t.exec("DROP DATABASE IF EXISTS schema_check");
        t.exec("CREATE DATABASE schema_check");
    }
    // In a connection string of keywords the last dbname counts, so this one replaces any that
    // database() names.
    const std::string other = database() + " dbname=schema_check";
    std::vector<std::thread> starters;
    std::atomic<int> failures{0};
    for (int i = 0; i < 6; ++i)
        starters.emplace_back([&] {
            // An exception that leaves a thread's function ends the whole program, so it is caught
            // here and counted.
            try {
                pqxx::connection db(other);
                upgradeSchema(db);
            } catch (const std::exception&) {
                ++failures;
            }
        });
    for (std::thread& t : starters) t.join();
    EXPECT_EQ(failures, 0);
    pqxx::connection db(other);
    EXPECT_EQ(schemaVersion(db), kSchemaVersion);
    {
        pqxx::work t(db);
        // Six starters at once still leave a single version row.
        EXPECT_EQ(t.exec("SELECT count(*) FROM board_schema")[0][0].as<int>(), 1);
        t.exec("UPDATE board_schema SET version = 99");
        // Without the commit the 99 would be rolled back at the end of this block. The block also
        // ends the transaction before upgradeSchema uses the same connection.
        t.commit();
    }
    try {
        upgradeSchema(db);
        ADD_FAILURE() << "a newer schema was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("newer than this program's"), std::string::npos);
    }
}

}  // namespace
}  // namespace kv::board::testing
