// The product's command table: one line per command, sorted by name.
#include "main/command_table.hpp"

#include "ai/ai_commands.hpp"
#include "app_updates/update_commands.hpp"
#include "bridge/bytes_request.hpp"
#include "desktop_auth/signin_commands.hpp"
#include "desktop_auth/signup_commands.hpp"
#include "desktop_auth/status_commands.hpp"
#include "main/backup_commands.hpp"
#include "main/charts_window.hpp"
#include "main/quit.hpp"
#include "market_data/cache_listing.hpp"
#include "market_data/candle_feed.hpp"
#include "market_data/download_commands.hpp"
#include "market_data/market_update.hpp"
#include "market_data/profile_data.hpp"
#include "market_data/tick_datasets.hpp"
#include "storage/chart_preferences_command.hpp"
#include "storage/document_edit.hpp"
#include "storage/document_patch.hpp"
#include "storage/flat_document_keys.hpp"
#include "storage/image_files.hpp"
#include "storage/json_store_commands.hpp"
#include "storage/path_edit.hpp"
#include "storage/profile_markdown.hpp"

namespace quillmark {
namespace {

using enum ArgKind;
using enum RunMode;
using enum Caller;

// Shared by the commands that take nothing. It is an empty span because C++ has no arrays of zero
// elements.
constexpr std::span<const ArgSpec> no_args{};
// Each entry gives an argument's name and kind. The name must be the string the handler asks for,
// as switch_charts_timeframe does with args.text("interval"), so a rename has to be made in both
// places. This list serves delete_json and set_aside_json.
constexpr ArgSpec key_args[] = {{"key", Text}};
constexpr ArgSpec prefix_args[] = {{"prefix", Text}};
constexpr ArgSpec read_json_args[] = {{"key", Text}, {"withFingerprint", OptionalBool}};
// Only `key` and `value` are required. Both ways of naming the expected old state are optional
// here, unlike in edit_json_args.
constexpr ArgSpec write_json_args[] = {{"key", Text},
                                       {"value", Value},
                                       {"expected", OptionalValue},
                                       {"expectedFingerprint", OptionalText},
                                       {"withFingerprint", OptionalBool}};
constexpr ArgSpec profile_id_args[] = {{"profileId", Text}};
constexpr ArgSpec rel_path_args[] = {{"relPath", Text}};
// The image itself travels under request_bytes_arg, the bridge's shared name for a request's
// bytes, and not under a name of its own. keep_ai_image_args does the same.
constexpr ArgSpec save_image_bytes_args[] = {{"profileId", Text},
                                             {"tradeId", Text},
                                             {"sectionKey", Text},
                                             {"mime", Text},
                                             {request_bytes_arg, Bytes}};
// Has no `sectionKey`, unlike save_image_bytes_args: delete_trade_images is told the trade, not a
// section of it.
constexpr ArgSpec trade_images_args[] = {{"profileId", Text}, {"tradeId", Text}};
constexpr ArgSpec write_profile_markdown_args[] = {{"profileId", Text}, {"content", Text}};

// Used by offer_backup_import and end_backup_run. All the backup argument lists carry `runId`,
// which ties the separate calls of one export or import together, so a page must send the same
// value throughout a run.
constexpr ArgSpec backup_run_args[] = {{"runId", Text}};
// `backup` is a free-form Value, so its members are not described in this table; their order
// matters to export_backup, which writes them as they come.
constexpr ArgSpec export_backup_args[] = {
    {"runId", Text}, {"backup", Value}, {"withoutMissingImages", OptionalBool}};
constexpr ArgSpec offer_backup_export_args[] = {{"runId", Text}, {"name", Text}};
// `handle` is optional because a null one is meaningful here: it drops the staged file.
// read_backup_import_args requires its handle, since without one there is no file to read.
constexpr ArgSpec save_backup_export_args[] = {{"runId", Text}, {"handle", OptionalText}};
constexpr ArgSpec read_backup_import_args[] = {{"runId", Text}, {"handle", Text}};
// `trades` belongs to the one profile named by `profileId`, so an import of several new profiles
// calls the command once for each.
constexpr ArgSpec store_backup_images_args[] = {
    {"runId", Text}, {"profileId", Text}, {"trades", Value}};

// The dates are declared as plain Text with no reader, so this list says nothing about their
// format.
constexpr ArgSpec cached_dukascopy_days_args[] = {
    {"symbol", Text}, {"fromDate", Text}, {"toDate", Text}};
// Unlike profile_id_args, this list lets the profile be left out, so cancel_dukascopy_download has
// to handle a call without one.
constexpr ArgSpec cancel_dukascopy_download_args[] = {{"profileId", OptionalText}};
constexpr ArgSpec delete_dukascopy_cache_args[] = {{"id", Text}};
constexpr ArgSpec delete_backtest_profile_data_args[] = {{"profileId", Text}};
// Symbol, dates and price type are required; a call may leave out the profile and
// `forceRedownload`.
constexpr ArgSpec download_dukascopy_m1_args[] = {
    {"symbol", Text},    {"fromDate", Text},          {"toDate", Text},
    {"priceType", Text}, {"profileId", OptionalText}, {"forceRedownload", OptionalBool}};
// The third field names the function that reads a Records argument. patch_json, edit_json and
// patch_chart_preferences share read_path_edits, so a change to that reader affects all three.
constexpr ArgSpec patch_json_args[] = {{"key", Text}, {"updates", Records, read_path_edits}};
// `expectedFingerprint` is required here, so edit_json cannot be called without saying which state
// of the document the edits were made for. patch_json_args has no such argument.
constexpr ArgSpec edit_json_args[] = {
    {"key", Text}, {"updates", Records, read_path_edits}, {"expectedFingerprint", Text}};
// Takes no `key`, unlike the other two lists of path edits. Only `updates` is required.
constexpr ArgSpec patch_chart_preferences_args[] = {{"updates", Records, read_path_edits},
                                                    {"seed", OptionalValue},
                                                    {"migrationId", OptionalText},
                                                    {"startFresh", OptionalBool}};

// Shared by start_tick_import, finish_tick_import, cancel_tick_import and delete_tick_dataset;
// adding an argument here changes all four.
constexpr ArgSpec dataset_args[] = {{"datasetId", Text}};
// Ticks have their own reader, read_tick_points, because their records are not path edits.
constexpr ArgSpec append_tick_batch_args[] = {{"datasetId", Text},
                                              {"ticks", Records, read_tick_points}};
constexpr ArgSpec read_tick_minute_bars_args[] = {
    {"datasetId", Text}, {"fromMs", Integer}, {"toMs", Integer}};
// Serves both read_dukascopy_m1 and read_dukascopy_m1_bytes, so a page can switch between the two
// without changing its arguments.
constexpr ArgSpec read_dukascopy_m1_args[] = {{"symbol", Text},
                                              {"priceType", Text},
                                              {"fromMs", Integer},
                                              {"toMs", Integer},
                                              {"profileId", OptionalText}};
constexpr ArgSpec update_dukascopy_market_args[] = {{"symbol", Text}, {"tradeDate", OptionalText}};

// The table only asks for text; which timeframes are allowed is decided in the handler by
// is_supported_charts_interval.
constexpr ArgSpec switch_charts_timeframe_args[] = {{"interval", Text}};
// Given with AppPagesOnly on the three charts commands, which type keys into a window or capture
// it.
constexpr std::string_view charts_refusal =
    "The Charts window is driven only by Quillmark's own windows.";

// Starting and cancelling an authorization both name it by `attemptId`, while polling uses the
// device code in the next list.
constexpr ArgSpec attempt_args[] = {{"attemptId", Text}};
constexpr ArgSpec device_code_args[] = {{"deviceCode", Text}};
constexpr ArgSpec desktop_signup_args[] = {{"action", Text}, {"payload", OptionalValue}};
constexpr ArgSpec survey_args[] = {{"source", Text}, {"other", OptionalText}};
// `requestId` also appears in the job and image lists below, so the AI commands name a request in
// the same way. The two parent arguments and `recoverable` may be left out.
constexpr ArgSpec ai_respond_args[] = {{"requestId", Text},
                                       {"effort", Text},
                                       {"feature", Text},
                                       {"messages", Value},
                                       {"parentRequestId", OptionalText},
                                       {"parentAnalysis", OptionalText},
                                       {"recoverable", OptionalBool}};
constexpr ArgSpec ai_job_args[] = {{"requestId", Text}, {"action", Text}};
constexpr ArgSpec keep_ai_image_args[] = {
    {"requestId", Text}, {"mime", Text}, {request_bytes_arg, Bytes}};
constexpr ArgSpec forget_ai_images_args[] = {{"requestId", Text}};
// Used by the sign-in, sign-up, status, logout and survey commands. The AI commands take
// ai_refusal_text from their own header instead, including the one for the credit balance.
constexpr std::string_view account_refusal =
    "Quillmark account commands are only for the app's own windows.";

constexpr std::string_view backup_refusal = "Backups are made only by Quillmark's own windows.";

// A row holds the name, run mode, arguments and handler, then optionally who may call and the text
// for a refused caller; rows without these two use CommandSpec's defaults. The mode has to suit
// the handler: the charts commands are Async because they sleep, wait up to ten seconds for a
// snapshot and ask the main thread for work, while both quit commands run on the main thread
// itself. A null handler, as for ai_dev_usage_enabled, must be answered before the handler is
// called. A new command needs its row at the sorted place.
constexpr CommandSpec table[] = {
    {"account_service_origin", Sync, no_args, account_service_origin},
    {"ai_dev_usage_enabled", Sync, no_args, nullptr}, // answered false by the dispatcher
    {"append_tick_batch", Sync, append_tick_batch_args, append_tick_batch},
    {"begin_quillmark_quit", MainThread, no_args, begin_quillmark_quit, MainWindowOnly,
     "Only the main Quillmark window can begin quitting."},
    {"cached_dukascopy_days", Sync, cached_dukascopy_days_args, cached_dukascopy_days},
    {"cancel_desktop_authorization", Sync, attempt_args, cancel_desktop_authorization, AppPagesOnly,
     account_refusal},
    {"cancel_dukascopy_download", Sync, cancel_dukascopy_download_args, cancel_dukascopy_download},
    {"cancel_tick_import", Sync, dataset_args, cancel_tick_import},
    {"capture_charts_window", Async, no_args, capture_charts_window, AppPagesOnly, charts_refusal},
    {"check_app_update", Async, no_args, check_app_update, MainWindowOnly, check_elsewhere_text},
    {"delete_backtest_profile_data", Sync, delete_backtest_profile_data_args,
     delete_backtest_profile_data},
    {"delete_dukascopy_cache", Sync, delete_dukascopy_cache_args, delete_dukascopy_cache},
    {"delete_image", Sync, rel_path_args, delete_image},
    {"delete_json", Sync, key_args, delete_json},
    {"delete_profile_markdown", Sync, profile_id_args, delete_profile_markdown},
    {"delete_tick_dataset", Sync, dataset_args, delete_tick_dataset},
    {"delete_trade_images", Sync, trade_images_args, delete_trade_images},
    {"desktop_account_status", Async, no_args, desktop_account_status, AppPagesOnly,
     account_refusal},
    {"desktop_ai_credit_balance", Async, no_args, desktop_ai_credit_balance, AppPagesOnly,
     ai_refusal_text},
    {"desktop_ai_job", Async, ai_job_args, desktop_ai_job, AppPagesOnly, ai_refusal_text},
    {"desktop_ai_respond", Async, ai_respond_args, desktop_ai_respond, AppPagesOnly,
     ai_refusal_text},
    {"desktop_signup", Async, desktop_signup_args, desktop_signup, AppPagesOnly, account_refusal},
    {"download_dukascopy_m1", Async, download_dukascopy_m1_args, download_dukascopy_m1},
    {"edit_json", Sync, edit_json_args, edit_json},
    {"end_backup_run", Sync, backup_run_args, end_backup_run, AppPagesOnly, backup_refusal},
    {"export_backup", Async, export_backup_args, export_backup, AppPagesOnly, backup_refusal},
    {"finish_tick_import", Sync, dataset_args, finish_tick_import},
    {"forget_ai_images", Async, forget_ai_images_args, forget_ai_images, AppPagesOnly,
     ai_refusal_text},
    {"get_data_dir_path", Sync, no_args, get_data_dir_path},
    {"install_app_update", Async, no_args, install_app_update, MainWindowOnly,
     install_elsewhere_text},
    {"keep_ai_image", Async, keep_ai_image_args, keep_ai_image, AppPagesOnly, ai_refusal_text},
    {"list_dukascopy_cache", Sync, no_args, list_dukascopy_cache},
    {"list_json_flat_keys", Sync, prefix_args, list_json_flat_keys},
    {"list_json_keys", Sync, no_args, list_json_keys},
    {"logout_desktop_account", Async, no_args, logout_desktop_account, AppPagesOnly,
     account_refusal},
    {"offer_backup_export", Sync, offer_backup_export_args, offer_backup_export, AppPagesOnly,
     backup_refusal},
    {"offer_backup_import", Sync, backup_run_args, offer_backup_import, AppPagesOnly,
     backup_refusal},
    {"patch_chart_preferences", Sync, patch_chart_preferences_args, patch_chart_preferences},
    {"patch_json", Sync, patch_json_args, patch_json},
    {"poll_desktop_authorization", Async, device_code_args, poll_desktop_authorization,
     AppPagesOnly, account_refusal},
    {"quit_quillmark", MainThread, no_args, quit_quillmark, MainWindowOnly,
     "Only the main Quillmark window can quit the application."},
    {"read_backup_import", Async, read_backup_import_args, read_backup_import, AppPagesOnly,
     backup_refusal},
    {"read_dukascopy_m1", Sync, read_dukascopy_m1_args, read_dukascopy_m1},
    {"read_dukascopy_m1_bytes", Sync, read_dukascopy_m1_args, read_dukascopy_m1_bytes},
    {"read_image_bytes", Sync, rel_path_args, read_image_bytes},
    {"read_json", Sync, read_json_args, read_json},
    {"read_profile_markdown", Sync, profile_id_args, read_profile_markdown},
    {"read_tick_minute_bars", Sync, read_tick_minute_bars_args, read_tick_minute_bars},
    {"reset_charts_view", Async, no_args, reset_charts_view, AppPagesOnly, charts_refusal},
    {"save_backup_export", Async, save_backup_export_args, save_backup_export, AppPagesOnly,
     backup_refusal},
    {"save_image_bytes", Sync, save_image_bytes_args, save_image_bytes},
    {"set_aside_json", Sync, key_args, set_aside_json},
    {"start_desktop_authorization", Async, attempt_args, start_desktop_authorization, AppPagesOnly,
     account_refusal},
    {"start_tick_import", Sync, dataset_args, start_tick_import},
    {"store_backup_images", Sync, store_backup_images_args, store_backup_images, AppPagesOnly,
     backup_refusal},
    {"submit_acquisition_survey", Async, survey_args, submit_acquisition_survey, AppPagesOnly,
     account_refusal},
    {"switch_charts_timeframe", Async, switch_charts_timeframe_args, switch_charts_timeframe,
     AppPagesOnly, charts_refusal},
    {"update_dukascopy_market", Async, update_dukascopy_market_args, update_dukascopy_market},
    {"write_json", Sync, write_json_args, write_json},
    {"write_profile_markdown", Sync, write_profile_markdown_args, write_profile_markdown},
};

// Checked while compiling, so a misplaced or repeated row stops the build. A name that begins
// another comes first: read_dukascopy_m1 stands before read_dukascopy_m1_bytes.
static_assert(is_valid_command_table(table), "command names must be sorted and unique");

} // namespace

// The span points at the constexpr array, which lives as long as the program, so callers may keep
// it and have nothing to free.
std::span<const CommandSpec> command_table() { return table; }

} // namespace quillmark
