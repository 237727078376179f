// The Lucene 8 side of bench/commit_latency: the same names (written by the C++ program into
// tab-separated files: path, extension, parent folder), the same rounds, the same report lines.
// The path is a text field of runs of letters and digits, lower-cased (the peer benchmark's
// analyzer, compiled with it), with positions and stored; the extension and the parent folder are untokenized keywords. The bulk load comes
// from four threads into one IndexWriter (RAM buffer as the Quarrix writer's budget); each
// round then adds its batch from one thread, IndexWriter.commit() (durable: it syncs the new
// files and the segments file), DirectoryReader.openIfChanged, and counts the batch by its
// folder.
//   java -cp CLASSES:JARS CommitLatencyLucene --bulk FILE --batches FILE --batch-sizes 100,500
//        --rounds N --index DIR --ram-mb N
import java.io.BufferedReader;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

import org.apache.lucene.document.Document;
import org.apache.lucene.document.Field;
import org.apache.lucene.document.StringField;
import org.apache.lucene.document.TextField;
import org.apache.lucene.index.DirectoryReader;
import org.apache.lucene.index.IndexWriter;
import org.apache.lucene.index.IndexWriterConfig;
import org.apache.lucene.index.Term;
import org.apache.lucene.search.IndexSearcher;
import org.apache.lucene.search.TermQuery;
import org.apache.lucene.store.FSDirectory;

public final class CommitLatencyLucene {
    private static final int BULK_THREADS = 4;

    record Name(String path, String ext, String parent) {}

    public static void main(String[] args) throws Exception {
        Map<String, String> options = new HashMap<>();
        for (int i = 0; i + 1 < args.length; i += 2) {
            options.put(args[i], args[i + 1]);
        }
        List<Name> bulk = readNames(Paths.get(options.get("--bulk")));
        List<Name> batches = readNames(Paths.get(options.get("--batches")));
        int[] batchSizes = Arrays.stream(options.get("--batch-sizes").split(","))
                                   .mapToInt(Integer::parseInt)
                                   .toArray();
        int rounds = Integer.parseInt(options.get("--rounds"));
        Path index = Paths.get(options.get("--index"));
        double ramMb = Double.parseDouble(options.get("--ram-mb"));

        IndexWriterConfig config = new IndexWriterConfig(new LucenePeer.PlainAnalyzer());
        config.setRAMBufferSizeMB(ramMb);
        config.setOpenMode(IndexWriterConfig.OpenMode.CREATE);
        try (FSDirectory directory = FSDirectory.open(index);
             IndexWriter writer = new IndexWriter(directory, config)) {
            long start = System.nanoTime();
            bulkLoad(writer, bulk);
            writer.commit();
            System.out.printf("lucene   bulk load of %d names: %.2f s%n", bulk.size(),
                              (System.nanoTime() - start) / 1e9);
            DirectoryReader reader = DirectoryReader.open(writer.getDirectory());
            int next = 0;
            for (int batch : batchSizes) {
                List<Double> commit = new ArrayList<>();
                List<Double> reload = new ArrayList<>();
                List<Double> both = new ArrayList<>();
                List<Double> unchanged = new ArrayList<>();
                for (int round = 0; round < rounds; ++round) {
                    List<Name> names = batches.subList(next, next + batch);
                    next += batch;
                    long begin = System.nanoTime();
                    for (Name name : names) {
                        writer.addDocument(document(name));
                    }
                    writer.commit();
                    long committed = System.nanoTime();
                    DirectoryReader fresh = DirectoryReader.openIfChanged(reader);
                    if (fresh != null) {
                        reader.close();
                        reader = fresh;
                    }
                    long reloaded = System.nanoTime();
                    commit.add((committed - begin) / 1e6);
                    reload.add((reloaded - committed) / 1e6);
                    both.add((reloaded - begin) / 1e6);
                    long unchangedStart = System.nanoTime();
                    DirectoryReader same = DirectoryReader.openIfChanged(reader);
                    unchanged.add((System.nanoTime() - unchangedStart) / 1e6);
                    if (same != null) {
                        reader.close();
                        reader = same;
                    }
                    int found = new IndexSearcher(reader).count(
                        new TermQuery(new Term("parent", names.get(0).parent())));
                    if (found != batch) {
                        System.err.printf("lucene: round %d counted %d of %d%n", round, found,
                                          batch);
                        System.exit(1);
                    }
                }
                line(batch, "commit", commit);
                line(batch, "reload", reload);
                line(batch, "commit + reload", both);
                line(batch, "reload, nothing new", unchanged);
                System.out.printf("lucene   threads 1 batch %3d  segments at the end: %d%n", batch,
                                  reader.leaves().size());
            }
            reader.close();
        }
    }

    static List<Name> readNames(Path file) throws IOException {
        List<Name> names = new ArrayList<>();
        try (BufferedReader in = Files.newBufferedReader(file, StandardCharsets.UTF_8)) {
            for (String row = in.readLine(); row != null; row = in.readLine()) {
                String[] parts = row.split("\t", -1);
                names.add(new Name(parts[0], parts[1], parts[2]));
            }
        }
        return names;
    }

    static Document document(Name name) {
        Document doc = new Document();
        doc.add(new TextField("path", name.path(), Field.Store.YES));
        doc.add(new StringField("ext", name.ext(), Field.Store.NO));
        doc.add(new StringField("parent", name.parent(), Field.Store.NO));
        return doc;
    }

    static void bulkLoad(IndexWriter writer, List<Name> names) throws Exception {
        List<Thread> threads = new ArrayList<>();
        List<Exception> failures = new ArrayList<>();
        for (int t = 0; t < BULK_THREADS; ++t) {
            final int first = t;
            Thread thread = new Thread(() -> {
                try {
                    for (int i = first; i < names.size(); i += BULK_THREADS) {
                        writer.addDocument(document(names.get(i)));
                    }
                } catch (IOException e) {
                    synchronized (failures) {
                        failures.add(e);
                    }
                }
            });
            thread.start();
            threads.add(thread);
        }
        for (Thread thread : threads) {
            thread.join();
        }
        if (!failures.isEmpty()) {
            throw failures.get(0);
        }
    }

    // The C++ side's percentiles: the value at rank q × count of the sorted values.
    static void line(int batch, String what, List<Double> values) {
        double[] sorted = values.stream().mapToDouble(Double::doubleValue).sorted().toArray();
        System.out.printf("lucene   threads 1 batch %3d  %-22s p50 %8.3f ms  p99 %8.3f ms%n",
                          batch, what, at(sorted, 0.5), at(sorted, 0.99));
    }

    static double at(double[] sorted, double q) {
        return sorted[Math.min(sorted.length - 1, (int) (q * sorted.length))];
    }
}
