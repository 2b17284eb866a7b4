/*
 * Checks fulfillment_counts, which returns the number of orders in each fulfillment view and of
 * each exception kind for a filter. A test plants rows whose waybill columns put them in a known
 * state, and `counts` decodes a JSON filter and runs the count. The views overlap, because an
 * order with an exception can also sit in a view such as printing.
 */
#include "orders/fulfillment.h"

#include "orders/order_center_database.h"

#include <gtest/gtest.h>

namespace parcelory::data_center {
namespace {

using json::Json;

class FulfillmentTest : public testing::OrderCenterDatabaseTest {
 protected:
  Json counts(const Json& filter) {
    auto connection = db();
    return fulfillment_counts(connection, json::decode<Filter>(filter));
  }
  // Returns SQL, not a number: the database works out the time when the row is inserted. The ages
  // used, 11 and 9 minutes, lie on either side of the printing timeout.
  static std::string minutes_ago(int minutes) {
    return "CAST(strftime('%s','now') AS INTEGER)*1000-" + std::to_string(minutes * 60000);
  }
};

TEST_F(FulfillmentTest, AnEmptyDatabaseCountsZeroEverywhere) {
  // Each key is present with 0, so a reader need not handle a missing count.
  EXPECT_EQ(counts(Json::object()), (Json{{"all", 0},
                                          {"pending_waybill", 0},
                                          {"acquired_unprinted", 0},
                                          {"printing", 0},
                                          {"printed", 0},
                                          {"exceptions", 0},
                                          {"cancelled", 0},
                                          {"kinds",
                                           {{"missing_print_data", 0},
                                            {"print_failed", 0},
                                            {"printing_timeout", 0},
                                            {"acquire_failed", 0},
                                            {"template_missing", 0}}},
                                          {"printFailed", 0},
                                          {"acquireFailed", 0}}));
}

TEST_F(FulfillmentTest, CountsEachViewAndExceptionKindUnderTheFilter) {
  // Fills in tracking number, print data and template, so an order built with it is an exception
  // only through its status or age. Values passed by the caller are kept.
  const auto ready = [](std::map<std::string, std::string> more) {
    more.emplace("tracking_number", "'T'");
    more.emplace("waybill_print_data", "'data'");
    more.emplace("waybill_template_url", "'u'");
    return more;
  };
  order("pending");
  order("acquiring", {{"waybill_status", "'acquiring'"}});
  order("acquired", ready({{"waybill_status", "'acquired'"}}));
  order("late", ready({{"waybill_status", "'printing'"}, {"updated_at_ms", minutes_ago(11)}}));
  order("recent", ready({{"waybill_status", "'printing'"}, {"updated_at_ms", minutes_ago(9)}}));
  order("printed", ready({{"waybill_status", "'printed'"}, {"printed_at_ms", "5"}}));
  // Its status went back to acquired but it has a print time, so it counts as printed and not as
  // acquired_unprinted.
  order("reprinted", ready({{"waybill_status", "'acquired'"}, {"printed_at_ms", "5"}}));
  order("print-failed", ready({{"waybill_status", "'print_failed'"}}));
  // It failed to print and has no print data either. Its kind is missing_print_data, the earlier
  // rule, but printFailed goes by status and counts it, which makes 2 there against 1 under kinds.
  order("failed-no-data", {{"waybill_status", "'print_failed'"}, {"tracking_number", "'T'"}});
  order("acquire-failed", {{"waybill_status", "'acquire_failed'"}, {"customer_id", "'c1'"}});
  order("no-template", {{"tracking_number", "'T'"}, {"waybill_print_data", "'d'"}, {"waybill_status", "'acquired'"}});
  order("cancelled", ready({{"waybill_status", "'cancelled'"}}));

  const auto all = counts(Json::object());
  // The six views add up to 15 for 12 orders, because "late", "acquire-failed" and "no-template"
  // count both in a view and as exceptions. The three in pending_waybill are "pending",
  // "acquiring" and "acquire-failed".
  EXPECT_EQ(all, (Json{{"all", 12},
                       {"pending_waybill", 3},
                       {"acquired_unprinted", 2},
                       {"printing", 2},
                       {"printed", 2},
                       {"exceptions", 5},
                       {"cancelled", 1},
                       {"kinds",
                        {{"missing_print_data", 1},
                         {"print_failed", 1},
                         {"printing_timeout", 1},
                         {"acquire_failed", 1},
                         {"template_missing", 1}}},
                       {"printFailed", 2},
                       {"acquireFailed", 1}}));
  // The filter's own view is ignored.
  EXPECT_EQ(counts({{"fulfillmentView", "printed"}}), all);
  // Unlike the view, the filter's exception kind does narrow the counts: "failed-no-data" has the
  // print_failed status but another kind, so it drops out.
  const auto failed = counts({{"exceptionKind", "print_failed"}});
  EXPECT_EQ(failed["exceptions"], 1);
  EXPECT_EQ(failed["kinds"]["print_failed"], 1);
  EXPECT_EQ(failed["kinds"]["missing_print_data"].get<int>() + failed["kinds"]["printing_timeout"].get<int>() +
                failed["kinds"]["acquire_failed"].get<int>() + failed["kinds"]["template_missing"].get<int>(),
            0);
  EXPECT_EQ(counts({{"customerId", "c1"}})["all"], 1);
}

}  // namespace
}  // namespace parcelory::data_center
