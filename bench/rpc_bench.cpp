// In-process cost of the operation registry and the event fan-out, without HTTP.
#include <benchmark/benchmark.h>

#include "rpc/event_hub.hpp"
#include "rpc/op_registry.hpp"

namespace {

void BM_InvokeTypedOp(benchmark::State& state) {
    mv::OpRegistry ops;
    ops.add("Echo", [](std::string text, int count) { return text.size() + static_cast<std::size_t>(count); });
    const mv::Json args = mv::Json::array({"안녕하세요 선생님", 3});
    for (auto _ : state) benchmark::DoNotOptimize(ops.invoke("Echo", args));
}
BENCHMARK(BM_InvokeTypedOp);

void BM_PublishToSubscribers(benchmark::State& state) {
    mv::EventHub hub;
    std::vector<std::shared_ptr<mv::EventHub::Subscriber>> subs;
    for (int i = 0; i < state.range(0); ++i) subs.push_back(hub.subscribe());
    const mv::Json payload = {{"text", "학생은 수업에 성실히 참여함."}};
    std::size_t sent = 0;
    for (auto _ : state) {
        hub.publish("ai:chunk", payload);
        // Drain now and then so the queues stay small, as a reading page keeps them.
        if (++sent % 1000 == 0)
            for (auto& s : subs)
                while (s->next(std::chrono::milliseconds(0))) {
                }
    }
}
BENCHMARK(BM_PublishToSubscribers)->Arg(1)->Arg(4);

}  // namespace
