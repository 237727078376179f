/*
 * Checks parse_command_line from a command line written as one string to the Command or error it
 * returns. A small helper splits the string into arguments, and whole results are compared, so a
 * field that should have kept its default is noticed as well. Failures are compared by exact
 * message and exit code, which means that rewording an error or moving a limit calls for a change
 * here.
 */
#include "tools/quarrix_cli/command_line.h"

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

namespace quarrix_cli {
namespace {

// Splits on spaces only. Several in a row give no empty word, and there is no quoting, so a value
// containing a space cannot be written in these tests. An empty line gives no words, which stands
// for a call without a command.
std::vector<std::string> split(std::string_view line) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start < line.size()) {
        size_t end = line.find(' ', start);
        // npos has to be replaced before end + 1 is taken: npos + 1 wraps to 0 and the loop would
        // start over. With the size instead, start moves past the end and the loop stops.
        end = end == std::string_view::npos ? line.size() : end;
        if (end > start) {
            words.emplace_back(line.substr(start, end - start));
        }
        start = end + 1;
    }
    return words;
}

CliResult<Command> parse(std::string_view line) {
    // The named vector keeps the words alive while parse_command_line views them through a span.
    // The result holds strings of its own and may outlive it.
    const std::vector<std::string> args = split(line);
    return parse_command_line(args);
}

TEST(CommandLineTest, CommandsReadTheirFlags) {
    // Expected from the first two cases alike: they give the same flags in opposite order, once as
    // "--flag value" and once as "--flag=value".
    IndexArgs full{.index = "d",
                   .schema = "s.json",
                   .input = "-",
                   .threads = 3,
                   .memory_mb = 90,
                   .commit_every = 1000,
                   .compressor = quarrix::Compressor::None};
    // The third case leaves out --memory-mb and expects 2 threads * 64 = 128. In "--query=a=b"
    // only the first '=' separates flag and value, and the repeated --field keeps the order given.
    const std::pair<std::string_view, Command> cases[] = {
        {"index --index d --schema s.json --input - --threads 3 --memory-mb 90 "
         "--commit-every 1000 --compressor none",
         full},
        {"index --compressor=none --commit-every=1000 --memory-mb=90 --threads=3 --input=- "
         "--schema=s.json --index=d",
         full},
        {"index --index d --schema s.json --input in.jsonl --threads 2",
         IndexArgs{.index = "d",
                   .schema = "s.json",
                   .input = "in.jsonl",
                   .threads = 2,
                   .memory_mb = 128}},
        {"search --index d --query hello", SearchArgs{.index = "d", .query = "hello"}},
        {"search --field title --index d --query=a=b --field body --limit 3 --count",
         SearchArgs{
             .index = "d", .query = "a=b", .fields = {"title", "body"}, .limit = 3, .count = true}},
        // A value may begin with a dash as long as it is not one of the command's flags.
        {"search --index d --query -excluded", SearchArgs{.index = "d", .query = "-excluded"}},
        {"delete --index d --field id --value 42",
         DeleteArgs{.index = "d", .field = "id", .value = "42"}},
        {"merge --index d", MergeArgs{.index = "d"}},
        {"stats --index=d", StatsArgs{.index = "d"}},
    };
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(line);
        const CliResult<Command> parsed = parse(line);
        // ASSERT rather than EXPECT, because the line below dereferences the result.
        ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
        EXPECT_EQ(*parsed, expected);
    }
}

TEST(CommandLineTest, IndexDefaultsFollowTheProcessorCount) {
    const CliResult<Command> parsed = parse("index --index d --schema s --input i");
    ASSERT_TRUE(parsed.has_value());
    const IndexArgs& args = std::get<IndexArgs>(*parsed);
    // Repeats the formula of default_threads, since the outcome depends on the machine: 8
    // processors give 4 threads and 256 megabytes, an unknown count gives 1 and 64.
    const uint64_t threads = std::clamp<uint64_t>(std::thread::hardware_concurrency(), 1, 4);
    EXPECT_EQ(args.threads, threads);
    EXPECT_EQ(args.memory_mb, threads * 64);
    EXPECT_EQ(args.commit_every, std::nullopt);
    EXPECT_EQ(args.compressor, std::nullopt);
}

TEST(CommandLineTest, HelpIsAskedForTheToolOrOneCommand) {
    for (const std::string_view line : {"--help", "-h", "help"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(parse(line).value(), Command(HelpArgs{general_usage()}));
    }
    // The search line lacks the required --query and still yields its help.
    const std::pair<std::string_view, std::string_view> commands[] = {
        {"index --help", "quarrix-cli index --index DIR"},
        {"search --index d --help", "quarrix-cli search --index DIR"},
        {"delete --help", "quarrix-cli delete --index DIR"},
        {"merge --help", "quarrix-cli merge --index DIR"},
        {"stats --help", "quarrix-cli stats --index DIR"},
    };
    for (const auto& [line, start] : commands) {
        SCOPED_TRACE(line);
        const std::string text = std::get<HelpArgs>(parse(line).value()).text;
        EXPECT_TRUE(text.starts_with(start)) << text;
        // The general help must contain each command's text word for word.
        EXPECT_NE(general_usage().find(text), std::string::npos);
    }
}

TEST(CommandLineTest, BadArgumentsAreUsageErrorsNamingTheFlag) {
    // A known flag is not taken as a value, so "--query --limit 5" leaves --query without one. A
    // sign or a fraction is "not a whole number", while digits too large for 64 bits count as out
    // of range and are quoted as typed. The upper bounds come from MAX_LIMIT, MAX_THREADS and
    // MAX_MEMORY_MB.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "missing command (try quarrix-cli --help)"},
        {"serch --index d", "unknown command 'serch' (try quarrix-cli --help)"},
        {"--help index", "unexpected argument 'index' after --help"},
        {"stats --index d --verbose", "stats: unknown flag '--verbose'"},
        {"stats d", "stats: unexpected argument 'd'"},
        {"stats", "stats: missing --index"},
        {"merge --index", "merge: --index needs a value"},
        {"stats --index a --index b", "stats: --index given twice"},
        {"search --index d --query --limit 5", "search: --query needs a value"},
        {"search --index d", "search: missing --query"},
        {"search --index d --query q --count=yes", "search: --count takes no value"},
        {"search --index d --query q --count --count", "search: --count given twice"},
        {"search --index d --query q --limit 0",
         "search: --limit must be from 1 to 10000000, not 0"},
        {"search --index d --query q --limit ten", "search: --limit: 'ten' is not a whole number"},
        {"search --index d --query q --limit -3", "search: --limit: '-3' is not a whole number"},
        {"search --index d --query q --limit +3", "search: --limit: '+3' is not a whole number"},
        {"search --index d --query q --limit=", "search: --limit: '' is not a whole number"},
        {"index --index d --schema s --input i --threads 99999999999999999999999",
         "index: --threads must be from 1 to 256, not 99999999999999999999999"},
        {"index --index d --schema s --input i --threads 1.5",
         "index: --threads: '1.5' is not a whole number"},
        {"index --index d --schema s --input i --commit-every 0",
         "index: --commit-every must be from 1 to 18446744073709551615, not 0"},
        {"index --index d --schema s --input i --memory-mb 2000000",
         "index: --memory-mb must be from 1 to 1000000, not 2000000"},
        {"index --index d --schema s --input i --compressor zstd",
         "index: --compressor: expected none or lz4, not 'zstd'"},
        {"index --index d --input i", "index: missing --schema"},
        {"delete --index d --field f", "delete: missing --value"},
    };
    for (const auto& [line, message] : cases) {
        SCOPED_TRACE(line);
        const CliResult<Command> parsed = parse(line);
        ASSERT_FALSE(parsed.has_value());
        // usage_error brings exit code 2 into the comparison, so the right message with the code
        // of a failed command would not pass.
        EXPECT_EQ(parsed.error(), usage_error(std::string(message)));
    }
}

}  // namespace
}  // namespace quarrix_cli
