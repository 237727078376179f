// The Lucene 8 side of the peer benchmark, with the same options and the same JSON report as
// the C++ programs. Body: a tokenizer that keeps runs of letters and digits, lower-cased
// (StandardAnalyzer follows Unicode word rules and drops stop words); BM25Similarity;
// one IndexWriter fed from each thread count asked for. Top 10 through searcher.search(q, 10),
// which is TopScoreDocCollector.create(10, 1000): exact hit counts up to 1000, block-max WAND
// pruning past them. The query cache is off: the other engines have none, and the warm-up
// pass would otherwise have it answer every count.
import java.io.BufferedReader;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.stream.Stream;

import org.apache.lucene.analysis.Analyzer;
import org.apache.lucene.analysis.LowerCaseFilter;
import org.apache.lucene.analysis.Tokenizer;
import org.apache.lucene.analysis.util.CharTokenizer;
import org.apache.lucene.document.Document;
import org.apache.lucene.document.Field;
import org.apache.lucene.document.StoredField;
import org.apache.lucene.document.TextField;
import org.apache.lucene.index.DirectoryReader;
import org.apache.lucene.index.IndexWriter;
import org.apache.lucene.index.IndexWriterConfig;
import org.apache.lucene.index.SegmentCommitInfo;
import org.apache.lucene.index.SegmentInfo;
import org.apache.lucene.index.SegmentInfos;
import org.apache.lucene.index.Term;
import org.apache.lucene.search.BooleanClause;
import org.apache.lucene.search.BooleanQuery;
import org.apache.lucene.search.FuzzyQuery;
import org.apache.lucene.search.IndexSearcher;
import org.apache.lucene.search.MatchAllDocsQuery;
import org.apache.lucene.search.MultiTermQuery;
import org.apache.lucene.search.PhraseQuery;
import org.apache.lucene.search.PrefixQuery;
import org.apache.lucene.search.Query;
import org.apache.lucene.search.TermQuery;
import org.apache.lucene.search.similarities.BM25Similarity;
import org.apache.lucene.store.Directory;
import org.apache.lucene.store.FSDirectory;
import org.apache.lucene.store.IOContext;

public final class LucenePeer {
    private static final String BODY = "body";
    private static final int WARM_UP_PASSES = 5;

    static final class PlainTokenizer extends CharTokenizer {
        @Override
        protected boolean isTokenChar(int c) {
            return Character.isLetterOrDigit(c);
        }
    }

    static final class PlainAnalyzer extends Analyzer {
        @Override
        protected TokenStreamComponents createComponents(String fieldName) {
            Tokenizer source = new PlainTokenizer();
            return new TokenStreamComponents(source, new LowerCaseFilter(source));
        }
    }

    record Doc(String id, String body) {}

    record BenchQuery(String queryClass, String op, String[] words) {}

    interface Run {
        long run(BenchQuery item) throws IOException;
    }

    public static void main(String[] args) throws Exception {
        Map<String, String> options = new LinkedHashMap<>();
        options.put("--limit", Long.toString(Long.MAX_VALUE));
        options.put("--threads", "1,4");
        options.put("--heap-mb", "1024");
        options.put("--one-segment", "0");
        for (int i = 0; i + 1 < args.length; i += 2) {
            options.put(args[i], args[i + 1]);
        }
        if (args.length % 2 != 0 || !options.containsKey("--docs")
                || !options.containsKey("--queries") || !options.containsKey("--index")) {
            System.err.println("usage: LucenePeer --docs FILE --queries FILE --index DIR "
                    + "[--limit N] [--threads 1,4] [--heap-mb N] [--one-segment 0|1]");
            System.exit(2);
        }
        List<Doc> docs = readDocs(Paths.get(options.get("--docs")),
                Long.parseLong(options.get("--limit")));
        List<BenchQuery> queries = readQueries(Paths.get(options.get("--queries")));
        Path index = Paths.get(options.get("--index"));
        double heapMb = Double.parseDouble(options.get("--heap-mb"));
        boolean oneSegment = !options.get("--one-segment").equals("0");

        StringBuilder report = new StringBuilder("{\"engine\":\"lucene\"");
        long textBytes = 0;
        for (Doc doc : docs) {
            textBytes += doc.body().length();
        }
        report.append(",\"docs\":").append(docs.size());
        report.append(",\"text_bytes\":").append(textBytes);
        report.append(",\"builds\":[");
        String[] threadCounts = options.get("--threads").split(",");
        for (int i = 0; i < threadCounts.length; ++i) {
            report.append(i > 0 ? "," : "")
                    .append(build(index, docs, Integer.parseInt(threadCounts[i]), heapMb,
                            oneSegment));
        }
        report.append("]");
        report.append(",\"index_bytes\":").append(folderSize(index));
        report.append(",\"index_files\":").append(filesByKind(index));

        try (DirectoryReader reader = DirectoryReader.open(FSDirectory.open(index))) {
            report.append(",\"segments\":").append(reader.leaves().size());
            IndexSearcher searcher = new IndexSearcher(reader);
            searcher.setSimilarity(new BM25Similarity());
            searcher.setQueryCache(null);
            report.append(",\"classes\":").append(runClasses(queries, searcher));
            long[] allCount = new long[1];
            double[] countAll = measureRepeated(20, () -> {
                allCount[0] = searcher.count(new MatchAllDocsQuery());
            });
            report.append(",\"count_all\":").append(allCount[0]);
            report.append(",\"count_all_median_us\":").append(countAll[0]);
        }
        report.append("}");
        System.out.println(report);
    }

    static String build(Path index, List<Doc> docs, int threads, double heapMb,
            boolean oneSegment) throws Exception {
        deleteTree(index);
        Files.createDirectories(index);
        IndexWriterConfig config = new IndexWriterConfig(new PlainAnalyzer());
        config.setSimilarity(new BM25Similarity());
        config.setRAMBufferSizeMB(heapMb);
        config.setOpenMode(IndexWriterConfig.OpenMode.CREATE);
        long start = System.nanoTime();
        double seconds;
        double mergeWait;
        try (IndexWriter writer = new IndexWriter(FSDirectory.open(index), config)) {
            Thread[] feeders = new Thread[threads];
            Throwable[] failure = new Throwable[1];
            for (int t = 0; t < threads; ++t) {
                final int first = t;
                feeders[t] = new Thread(() -> {
                    try {
                        for (int number = first; number < docs.size(); number += threads) {
                            Document doc = new Document();
                            doc.add(new TextField(BODY, docs.get(number).body(), Field.Store.NO));
                            doc.add(new StoredField("id", docs.get(number).id()));
                            writer.addDocument(doc);
                        }
                    } catch (Throwable e) {
                        synchronized (failure) {
                            failure[0] = e;
                        }
                    }
                });
                feeders[t].start();
            }
            for (Thread feeder : feeders) {
                feeder.join();
            }
            if (failure[0] != null) {
                throw new RuntimeException(failure[0]);
            }
            writer.commit();
            seconds = (System.nanoTime() - start) / 1e9;
            long mergeStart = System.nanoTime();
            if (oneSegment) {
                writer.forceMerge(1);
            } else {
                writer.maybeMerge();
            }
            // close() below waits for the merges still running, then commits them.
            writer.close();
            mergeWait = (System.nanoTime() - mergeStart) / 1e9;
        }
        int segments;
        try (DirectoryReader reader = DirectoryReader.open(FSDirectory.open(index))) {
            segments = reader.leaves().size();
        }
        return "{\"threads\":" + threads + ",\"seconds\":" + seconds
                + ",\"merge_wait_seconds\":" + mergeWait + ",\"segments\":" + segments + "}";
    }

    static Query makeQuery(BenchQuery item) {
        if (item.op().equals("term")) {
            return new TermQuery(new Term(BODY, item.words()[0]));
        }
        if (item.op().equals("phrase")) {
            return new PhraseQuery(BODY, item.words());
        }
        if (item.op().equals("fuzzy")) {
            // Every term within one edit, no transpositions, all scoring alike: the same set
            // as the other engines' automaton, not Lucene's default best 50 terms scored.
            FuzzyQuery fuzzy = new FuzzyQuery(new Term(BODY, item.words()[0]), 1, 0,
                    Integer.MAX_VALUE, false);
            fuzzy.setRewriteMethod(MultiTermQuery.CONSTANT_SCORE_REWRITE);
            return fuzzy;
        }
        if (item.op().equals("prefix")) {
            return new PrefixQuery(new Term(BODY, item.words()[0]));
        }
        BooleanClause.Occur occur =
                item.op().equals("and") ? BooleanClause.Occur.MUST : BooleanClause.Occur.SHOULD;
        BooleanQuery.Builder builder = new BooleanQuery.Builder();
        for (String word : item.words()) {
            builder.add(new TermQuery(new Term(BODY, word)), occur);
        }
        return builder.build();
    }

    static String runClasses(List<BenchQuery> queries, IndexSearcher searcher) throws IOException {
        List<String> names = new ArrayList<>();
        for (BenchQuery query : queries) {
            if (!names.contains(query.queryClass())) {
                names.add(query.queryClass());
            }
        }
        Run top10 = item -> searcher.search(makeQuery(item), 10).scoreDocs.length;
        Run count = item -> searcher.count(makeQuery(item));
        // Whole passes before anything is measured; the C++ programs make one, for warm
        // caches, and the JIT needs a few more to have compiled the hot paths.
        for (int pass = 0; pass < WARM_UP_PASSES; ++pass) {
            for (BenchQuery item : queries) {
                top10.run(item);
                count.run(item);
            }
        }
        StringBuilder out = new StringBuilder("[");
        for (String name : names) {
            List<BenchQuery> selected = new ArrayList<>();
            for (BenchQuery query : queries) {
                if (query.queryClass().equals(name)) {
                    selected.add(query);
                }
            }
            long[] hits = new long[1];
            long[] returned = new long[1];
            double[] top = timeEach(selected, item -> returned[0] += top10.run(item));
            double[] counted = timeEach(selected, item -> hits[0] += count.run(item));
            out.append(out.length() > 1 ? "," : "")
                    .append("{\"name\":\"").append(name).append("\"")
                    .append(",\"queries\":").append(selected.size())
                    .append(",\"hits\":").append(hits[0])
                    .append(",\"returned\":").append(returned[0])
                    .append(",\"top10_median_us\":").append(top[0])
                    .append(",\"top10_p99_us\":").append(top[1])
                    .append(",\"count_median_us\":").append(counted[0])
                    .append(",\"count_p99_us\":").append(counted[1]).append("}");
        }
        return out.append("]").toString();
    }

    // Every query once, measured: {median, p99} in us.
    static double[] timeEach(List<BenchQuery> queries, Run run) throws IOException {
        double[] micros = new double[queries.size()];
        for (int i = 0; i < queries.size(); ++i) {
            long start = System.nanoTime();
            run.run(queries.get(i));
            micros[i] = (System.nanoTime() - start) / 1e3;
        }
        Arrays.sort(micros);
        if (micros.length == 0) {
            return new double[] {0, 0};
        }
        return new double[] {micros[micros.length / 2],
                micros[Math.min(micros.length - 1, micros.length * 99 / 100)]};
    }

    // Every query once unmeasured, then once measured.
    static double[] measure(List<BenchQuery> queries, Run run) throws IOException {
        timeEach(queries, run);
        return timeEach(queries, run);
    }

    interface Action {
        void run() throws IOException;
    }

    static double[] measureRepeated(int rounds, Action action) throws IOException {
        List<BenchQuery> items = new ArrayList<>();
        for (int i = 0; i < rounds; ++i) {
            items.add(null);
        }
        return measure(items, item -> {
            action.run();
            return 0;
        });
    }

    static List<Doc> readDocs(Path path, long limit) throws IOException {
        List<Doc> docs = new ArrayList<>();
        try (BufferedReader in = Files.newBufferedReader(path, StandardCharsets.UTF_8)) {
            String line;
            while (docs.size() < limit && (line = in.readLine()) != null) {
                Map<String, String> fields = parseFlatObject(line);
                docs.add(new Doc(fields.get("id"), fields.get("body")));
            }
        }
        return docs;
    }

    static List<BenchQuery> readQueries(Path path) throws IOException {
        List<BenchQuery> queries = new ArrayList<>();
        for (String line : Files.readAllLines(path, StandardCharsets.UTF_8)) {
            String[] fields = line.split("\t");
            if (fields.length != 3) {
                throw new IOException("bad query line: " + line);
            }
            queries.add(new BenchQuery(fields[0], fields[1], fields[2].split(" ")));
        }
        return queries;
    }

    // A JSON object whose values are all strings, as the corpus preparation writes it.
    static Map<String, String> parseFlatObject(String line) throws IOException {
        Map<String, String> fields = new LinkedHashMap<>();
        int[] at = {0};
        expect(line, at, '{');
        while (true) {
            skipSpaces(line, at);
            if (line.charAt(at[0]) == '}') {
                return fields;
            }
            String key = parseString(line, at);
            expect(line, at, ':');
            skipSpaces(line, at);
            fields.put(key, parseString(line, at));
            skipSpaces(line, at);
            if (line.charAt(at[0]) == ',') {
                ++at[0];
            }
        }
    }

    static void skipSpaces(String line, int[] at) {
        while (at[0] < line.length() && line.charAt(at[0]) == ' ') {
            ++at[0];
        }
    }

    static void expect(String line, int[] at, char c) throws IOException {
        skipSpaces(line, at);
        if (at[0] >= line.length() || line.charAt(at[0]) != c) {
            throw new IOException("malformed corpus line at column " + at[0]);
        }
        ++at[0];
    }

    static String parseString(String line, int[] at) throws IOException {
        expect(line, at, '"');
        StringBuilder out = new StringBuilder();
        while (true) {
            char c = line.charAt(at[0]++);
            if (c == '"') {
                return out.toString();
            }
            if (c != '\\') {
                out.append(c);
                continue;
            }
            char escaped = line.charAt(at[0]++);
            switch (escaped) {
                case 'n' -> out.append('\n');
                case 't' -> out.append('\t');
                case 'r' -> out.append('\r');
                case 'b' -> out.append('\b');
                case 'f' -> out.append('\f');
                case 'u' -> {
                    out.append((char) Integer.parseInt(line.substring(at[0], at[0] + 4), 16));
                    at[0] += 4;
                }
                default -> out.append(escaped);
            }
        }
    }

    static long folderSize(Path folder) throws IOException {
        try (Stream<Path> files = Files.walk(folder)) {
            return files.filter(Files::isRegularFile).mapToLong(p -> p.toFile().length()).sum();
        }
    }

    // Bytes per file kind (the file name's last extension) of the latest commit, the files
    // inside compound files counted by their own kinds; what a compound file adds around
    // them counts as "cfs".
    static String filesByKind(Path folder) throws IOException {
        Map<String, Long> kinds = new TreeMap<>();
        try (Directory directory = FSDirectory.open(folder)) {
            for (String name : directory.listAll()) {
                if (!name.endsWith(".cfs") && !name.endsWith(".cfe")) {
                    kinds.merge(kindOf(name), directory.fileLength(name), Long::sum);
                }
            }
            for (SegmentCommitInfo segment : SegmentInfos.readLatestCommit(directory)) {
                SegmentInfo info = segment.info;
                if (!info.getUseCompoundFile()) {
                    continue;
                }
                long container = 0;
                for (String name : info.files()) {
                    if (name.endsWith(".cfs") || name.endsWith(".cfe")) {
                        container += directory.fileLength(name);
                    }
                }
                try (Directory compound = info.getCodec().compoundFormat()
                        .getCompoundReader(directory, info, IOContext.READONCE)) {
                    for (String name : compound.listAll()) {
                        long length = compound.fileLength(name);
                        kinds.merge(kindOf(name), length, Long::sum);
                        container -= length;
                    }
                }
                kinds.merge("cfs", container, Long::sum);
            }
        }
        StringBuilder out = new StringBuilder("{");
        for (Map.Entry<String, Long> kind : kinds.entrySet()) {
            out.append(out.length() > 1 ? "," : "")
                    .append("\"").append(kind.getKey()).append("\":").append(kind.getValue());
        }
        return out.append("}").toString();
    }

    // "_0_Lucene84_0.doc" is a "doc", "segments_2" a "segments".
    static String kindOf(String name) {
        int dot = name.lastIndexOf('.');
        if (dot >= 0) {
            return name.substring(dot + 1);
        }
        int underscore = name.indexOf('_');
        return underscore < 0 ? name : name.substring(0, underscore);
    }

    static void deleteTree(Path folder) throws IOException {
        if (!Files.exists(folder)) {
            return;
        }
        try (Stream<Path> files = Files.walk(folder)) {
            for (Path p : files.sorted(Comparator.reverseOrder()).toList()) {
                Files.delete(p);
            }
        }
    }
}
