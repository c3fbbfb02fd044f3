#include "page_judge.h"

#include <vector>

#include "audio/channel_choice.h"
#include "audio/recording.h"
#include "check/check_report.h"

findings judge_page(const std::string& name, page_source& source, const check_options& options) {
    // Until the checker judges a source in passes of its own, the channel it judges is held whole.
    return judge_channel_read_whole(name, source, options);
}

findings judge_channel_read_whole(const std::string& name, page_source& source, const check_options& options) {
    const size_t count = static_cast<size_t>(source.channels());
    std::vector<float> chunk(PAGE_CHUNK_FRAMES * count);
    recording r;
    r.rate = source.rate();
    r.channels = source.channels();
    source.restart();
    if (count > 1) {
        channel_judge judge(source.channels(), source.rate());
        for (size_t n; (n = source.read(chunk.data(), PAGE_CHUNK_FRAMES)) > 0;) judge.add(chunk.data(), n);
        const channel_choice choice = judge.choice();
        r.channel = choice.channel;
        r.identical_channels = choice.identical;
        source.restart();
    }
    // Room for the frames the worker counted, once: a vector grown by doubling would need half as much again.
    r.samples.reserve(source.frames());
    for (size_t n; (n = source.read(chunk.data(), PAGE_CHUNK_FRAMES)) > 0;)
        for (size_t i = 0; i < n; ++i) r.samples.push_back(chunk[i * count + static_cast<size_t>(r.channel)]);
    return judge_recording(name, r, options);
}
