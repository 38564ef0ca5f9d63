// Commands that start and stop the historical download engine.
#include "market_data/download_commands.hpp"

#include <thread>

#include "bridge/settings.hpp"
#include "market_data/market_state.hpp"
#include "shell/shell.hpp"

namespace quillmark {

EngineHooks product_engine_hooks(CallContext &ctx) {
    // The progress hook keeps a reference to the shell, so the shell must outlive the hooks. The
    // window and the stop token are copied and `ctx` itself is not captured, so the hooks do not
    // depend on its lifetime.
    Shell &shell = ctx.app.shell;
    std::stop_token stop = ctx.stop;
    return EngineHooks{
        .sleep = [](std::chrono::milliseconds slice) { std::this_thread::sleep_for(slice); },
        .progress =
            [&shell, window = ctx.window](const DownloadProgress &progress) {
                shell.emit("dukascopy-progress", progress_to_json(progress), window);
            },
        .stop = [stop] { return stop.stop_requested(); },
        .pacing = Pacing{},
    };
}

CommandResult download_dukascopy_m1(const Args &args, CallContext &ctx) {
    DownloadRequest request{
        .symbol = args.text("symbol"),
        .from_date = args.text("fromDate"),
        .to_date = args.text("toDate"),
        .price_type = args.text("priceType"),
        .profile_id = args.optional_text("profileId"),
        .force_redownload = args.optional_bool("forceRedownload").value_or(false),
        .busy = BusyOwnership::TakeForRun,
        .refresh_days = std::nullopt,
    };
    // The command answers only when the run is over, since its result is the run's summary. Until
    // then the calling window hears of the run through the progress events, and a failed run
    // returns its error from here.
    QUILLMARK_TRY(summary,
                  download_dukascopy_range(ctx.app.market, ctx.app.data_dir, ctx.app.settings.feed,
                                           request, product_engine_hooks(ctx)));
    return cache_summary_to_json(summary);
}

CommandResult cancel_dukascopy_download(const Args &args, CallContext &ctx) {
    auto profile = args.optional_text("profileId");
    // The view points into the text held by `profile`, which therefore has to stay a named local
    // until the call returns. An absent profileId is passed on as no profile, not as an empty id.
    request_download_cancel(ctx.app.market,
                            profile ? std::optional<std::string_view>(*profile) : std::nullopt);
    return Json(nullptr);
}

} // namespace quillmark
