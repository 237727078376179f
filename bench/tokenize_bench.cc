// Text layer speed and size: loading the dictionary and tables, tokenizing ASCII and Chinese
// file names, and a 256 KB English and a 256 KB Chinese text with conversion, segmentation,
// n-grams and pinyin timed apart. Prints one line per figure.
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "src/idx_store/text_layer.h"
#include "src/idx_store/tokenization.h"
#include "src/idx_store/utf8.h"

namespace {

using namespace vorlix::idx_store;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Resident memory of the process in MB, from /proc.
double resident_mb() {
    // For a line such as VmRSS: 51200 kB, substr(6) drops the label, stod skips the blanks and
    // stops at the unit, and 51200 / 1024 gives 50. Where the file or the line is missing the
    // result is 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

// Keeps the optimiser from dropping results.
size_t sink = 0;

const std::vector<std::string> ENGLISH = {
    "report",  "Invoice",   "draft",    "notes",    "photo",   "budget", "2023", "final",
    "copy",    "meeting",   "plan",     "summary",  "the",     "of",     "and",  "project",
    "review",  "Quarterly", "data",     "analysis", "design",  "draft2", "v2",   "backup",
    "archive", "letter",    "contract", "slides",   "Chapter", "IMG"};

const std::vector<std::string> CHINESE = {
    "中国", "人民", "银行", "年度", "报告", "会议", "纪要",     "项目", "设计", "方案", "合同",
    "发票", "照片", "预算", "总结", "计划", "我们", "他们",     "这个", "那些", "已经", "可以",
    "因为", "所以", "但是", "如果", "没有", "什么", "时候",     "工作", "学习", "研究", "生命",
    "起源", "北京", "上海", "大学", "学生", "老师", "公司",     "市场", "经济", "发展", "技术",
    "系统", "数据", "分析", "文件", "文档", "资料", "问题",     "解决", "需要", "重要", "进行",
    "管理", "服务", "用户", "产品", "质量", "安全", "环境",     "社会", "文化", "历史", "国家",
    "世界", "城市", "农村", "政府", "政策", "法律", "教育",     "科学", "医院", "健康", "生活",
    "的",   "了",   "在",   "是",   "和",   "有",   "不",       "这",   "也",   "就",   "都",
    "而",   "及",   "与",   "着",   "绿色", "道路", "测试文本", "电脑", "手机", "网络", "软件",
    "硬件", "程序", "代码"};

std::string random_text(const std::vector<std::string>& words,
                        std::string_view separator,
                        std::string_view sentence_end,
                        size_t bytes,
                        uint32_t seed) {
    // Builds sentences of 5 to 19 words until the size is reached. The length is tested only
    // between sentences, so the text is never cut inside a word or a UTF-8 character and may end
    // slightly above bytes.
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < bytes) {
        const size_t length = 5 + random() % 15;
        for (size_t i = 0; i < length; ++i) {
            if (i > 0) {
                text += separator;
            }
            text += words[random() % words.size()];
        }
        text += sentence_end;
    }
    return text;
}

std::vector<std::string> ascii_names(size_t count) {
    std::mt19937 random(1);
    const char* extensions[] = {".pdf", ".docx", ".txt", ".png", ".xlsx", ""};
    const char* joins[] = {"", "_", "-", " "};
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        std::string name;
        // The join is drawn once per name and used between all its words, as in
        // report_Invoice_v2.pdf; with the empty one the words run together, as in reportdraft.txt.
        const char* join = joins[random() % std::size(joins)];
        for (size_t n = 1 + random() % 3; n > 0; --n) {
            if (!name.empty()) {
                name += join;
            }
            name += ENGLISH[random() % ENGLISH.size()];
        }
        name += extensions[random() % std::size(extensions)];
        names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::string> chinese_names(size_t count) {
    std::mt19937 random(2);
    const char* extensions[] = {".pdf", ".docx", ".txt", "_v2.xlsx", "2021.pptx"};
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        std::string name;
        // Two to four words with nothing between them, so the word borders have to be found by
        // segmentation. The ending 2021.pptx also puts digits straight after Chinese characters.
        for (size_t n = 2 + random() % 3; n > 0; --n) {
            name += CHINESE[random() % CHINESE.size()];
        }
        name += extensions[random() % std::size(extensions)];
        names.push_back(std::move(name));
    }
    return names;
}

template <class F>
double best_of(int rounds, F&& f) {
    // Keeps the fastest round rather than the mean, as interruptions by other processes can only
    // slow a round down. The callable runs once per round, so it must give the same result when
    // repeated.
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const Clock::time_point start = Clock::now();
        f();
        best = std::min(best, seconds_since(start));
    }
    return best;
}

void names_per_second(const TextLayer& layer,
                      const char* label,
                      const std::vector<std::string>& names) {
    const double seconds = best_of(3, [&] {
        for (const std::string& name : names) {
            sink += tokenization::tokenize(layer, name).size();
        }
    });
    fmt::print("{:<44} {:>12.0f} names/s ({} names, 1 thread)\n", label, names.size() / seconds,
               names.size());
}

void english_text(const TextLayer& layer) {
    const std::string text = random_text(ENGLISH, " ", ".\n", 256 * 1024, 3);
    const double seconds = best_of(10, [&] { sink += tokenization::tokenize(layer, text).size(); });
    fmt::print("{:<44} {:>9.2f} ms  {:>7.1f} MB/s\n", "256 KB English text: tokenize",
               seconds * 1e3, text.size() / seconds / 1e6);
}

// The n-gram and pinyin steps re-done apart over the segmenter's words, each into a set of
// its own: the same work tokenize does, without the rest of it.
void chinese_text(const TextLayer& layer, const char* label, const std::string& raw) {
    const std::string spaced = raw;
    std::string simplified;
    // The result is kept because the segmentation below needs it. The words vector holds only
    // views, so simplified has to stay alive and unchanged until the n-gram and pinyin loops are
    // done.
    const double convert = best_of(10, [&] { simplified = layer.to_simplified(spaced); });
    std::vector<std::string_view> words;
    const double segment = best_of(10, [&] { layer.segmenter().cut(simplified, words); });
    const double ngrams = best_of(10, [&] {
        std::unordered_set<std::string_view> set;
        std::vector<size_t> offsets;
        for (const std::string_view word : words) {
            offsets.clear();
            size_t pos = 0;
            while (pos < word.size()) {
                // Collects the byte offset where each character starts, plus the end of the word,
                // so n-grams can be cut at character borders. 人民银行 has 3 bytes per character and
                // gives 0, 3, 6, 9, 12.
                offsets.push_back(pos);
                utf8::next(word, pos);
            }
            offsets.push_back(word.size());
            const size_t chars = offsets.size() - 1;
            // Inserts all runs of two or more neighbouring characters, up to the word itself; a
            // word of one character adds none. Four characters give 3 + 2 + 1 = 6 runs. For n = 2
            // and s = 1 in the example above, the piece starts at byte 3 and is 9 - 3 = 6 bytes
            // long.
            for (size_t n = 2; n <= chars; ++n) {
                for (size_t s = 0; s + n <= chars; ++s) {
                    set.insert(word.substr(offsets[s], offsets[s + n] - offsets[s]));
                }
            }
        }
        sink += set.size();
    });
    const double pinyin = best_of(10, [&] {
        std::unordered_set<std::string> set;
        for (const std::string_view word : words) {
            // Readings zhong and guo would give zg and zhongguo, which both go into the set.
            // Characters without a reading are skipped, and a word with none adds nothing.
            std::string initials;
            std::string full;
            size_t pos = 0;
            while (pos < word.size()) {
                const std::string_view reading = layer.pinyin().reading(utf8::next(word, pos));
                if (!reading.empty()) {
                    initials += reading[0];
                    full += reading;
                }
            }
            if (!initials.empty()) {
                set.insert(std::move(initials));
                set.insert(std::move(full));
            }
        }
        sink += set.size();
    });
    // The four figures above need not add up to this one: each keeps its own fastest round, and
    // the last two fill separate sets.
    const double total = best_of(10, [&] { sink += tokenization::tokenize(layer, raw).size(); });
    fmt::print("{} ({} KB, {} words)\n", label, raw.size() / 1024, words.size());
    fmt::print("  {:<42} {:>9.2f} ms\n", "conversion to simplified", convert * 1e3);
    fmt::print("  {:<42} {:>9.2f} ms\n", "segmentation", segment * 1e3);
    fmt::print("  {:<42} {:>9.2f} ms\n", "n-grams (apart)", ngrams * 1e3);
    fmt::print("  {:<42} {:>9.2f} ms\n", "pinyin (apart)", pinyin * 1e3);
    fmt::print("  {:<42} {:>9.2f} ms  {:>7.1f} MB/s\n", "tokenize, all steps", total * 1e3,
               raw.size() / total / 1e6);
}

}  // namespace

int main() {
    // Each reading of memory must sit right between the steps it separates: before loading, after
    // loading, and after the converters' first use. An earlier conversion would shift cost from
    // one figure to another.
    const double rss_before = resident_mb();
    const Clock::time_point start = Clock::now();
    const TextLayer layer = TextLayer::load();
    const double load = seconds_since(start);
    const double rss_loaded = resident_mb();
    const Clock::time_point convert_start = Clock::now();
    // Calls both directions once, so that their first-use cost lands in this interval and not in
    // the text timings further down.
    sink += layer.to_simplified("測試").size() + layer.to_traditional("测试").size();
    const double converters = seconds_since(convert_start);
    const double rss_converters = resident_mb();

    fmt::print("{:<44} {:>9.1f} ms\n", "dictionary and pinyin load", load * 1e3);
    fmt::print("{:<44} {:>9.1f} ms\n", "both converters, first use", converters * 1e3);
    // The two figures use different units: resident memory counts 1,048,576 bytes to the MB, the
    // tables 1,000,000, so 50 MB resident matches about 52.4 MB in the second figure.
    fmt::print("{:<44} {:>9.1f} MB (tables {:.1f} MB)\n", "resident memory added by loading",
               rss_loaded - rss_before, layer.memory_bytes() / 1e6);
    fmt::print("{:<44} {:>9.1f} MB\n", "resident memory added by the converters",
               rss_converters - rss_loaded);
    fmt::print("{:<44} {:>9.1f} MB\n", "resident memory of the process", rss_converters);

    names_per_second(layer, "ASCII file names", ascii_names(1'000'000));
    names_per_second(layer, "Chinese file names", chinese_names(200'000));
    english_text(layer);
    const std::string chinese = random_text(CHINESE, "", "，我们在这里。\n", 256 * 1024, 4);
    chinese_text(layer, "256 KB Chinese text", chinese);
    const std::string traditional = layer.to_traditional(chinese);
    chinese_text(layer, "the same text in traditional form", traditional);
    // Reading sink here makes the summed results part of the program's outcome; a zero, meaning
    // that nothing was produced, ends in exit code 1.
    return sink == 0 ? 1 : 0;
}
