// The Lucene 8 side of the search benchmark, on the same road as the store's keyword search:
// reopen the reader if a commit came (DirectoryReader.openIfChanged), the best 300 hits of
// name (boost 2) or content for each term of the keystroke, the stored path of each and one
// stat call per path. Indexes the records search_bench --export wrote (path, the store's name
// tokens, whether the file's content is indexed) with the peer benchmark's analysis, the
// engine's default tokenizer: runs of letters and digits, lower-cased.
//   java -cp ... LuceneSearch EXPORT_DIR INDEX_DIR REPEAT
import java.io.BufferedReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.BasicFileAttributes;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

import org.apache.lucene.analysis.Analyzer;
import org.apache.lucene.analysis.TokenStream;
import org.apache.lucene.analysis.tokenattributes.CharTermAttribute;
import org.apache.lucene.document.Document;
import org.apache.lucene.document.Field;
import org.apache.lucene.document.StoredField;
import org.apache.lucene.document.TextField;
import org.apache.lucene.index.DirectoryReader;
import org.apache.lucene.index.IndexWriter;
import org.apache.lucene.index.IndexWriterConfig;
import org.apache.lucene.index.Term;
import org.apache.lucene.search.BooleanClause;
import org.apache.lucene.search.BooleanQuery;
import org.apache.lucene.search.BoostQuery;
import org.apache.lucene.search.IndexSearcher;
import org.apache.lucene.search.Query;
import org.apache.lucene.search.ScoreDoc;
import org.apache.lucene.search.TermQuery;
import org.apache.lucene.search.TopDocs;
import org.apache.lucene.store.FSDirectory;

public final class LuceneSearch {
    static List<String> terms(Analyzer analyzer, String text) throws Exception {
        List<String> out = new ArrayList<>();
        try (TokenStream stream = analyzer.tokenStream("name", text)) {
            CharTermAttribute term = stream.addAttribute(CharTermAttribute.class);
            stream.reset();
            while (stream.incrementToken()) {
                out.add(term.toString());
            }
            stream.end();
        }
        return out;
    }

    static Query query(Analyzer analyzer, String text) throws Exception {
        BooleanQuery.Builder outer = new BooleanQuery.Builder();
        for (String term : terms(analyzer, text)) {
            BooleanQuery.Builder either = new BooleanQuery.Builder();
            either.add(new BoostQuery(new TermQuery(new Term("name", term)), 2f),
                       BooleanClause.Occur.SHOULD);
            either.add(new TermQuery(new Term("content", term)), BooleanClause.Occur.SHOULD);
            outer.add(either.build(), BooleanClause.Occur.SHOULD);
        }
        return outer.build();
    }

    static double percentile(double[] values, double p) {
        double[] sorted = values.clone();
        Arrays.sort(sorted);
        return sorted[Math.min(sorted.length - 1, (int) (p * sorted.length))];
    }

    public static void main(String[] args) throws Exception {
        Path export = Paths.get(args[0]);
        Path indexDir = Paths.get(args[1]);
        int repeat = Integer.parseInt(args[2]);
        Analyzer analyzer = new LucenePeer.PlainAnalyzer();
        FSDirectory directory = FSDirectory.open(indexDir);
        IndexWriterConfig config = new IndexWriterConfig(analyzer);
        config.setOpenMode(IndexWriterConfig.OpenMode.CREATE);
        config.setRAMBufferSizeMB(256);
        long start = System.nanoTime();
        int records = 0;
        try (IndexWriter writer = new IndexWriter(directory, config);
             BufferedReader in = Files.newBufferedReader(export.resolve("records.tsv"),
                                                         StandardCharsets.UTF_8)) {
            String line;
            while ((line = in.readLine()) != null) {
                String[] parts = line.split("\t", -1);
                Document doc = new Document();
                doc.add(new StoredField("path", parts[0]));
                doc.add(new TextField("name", parts[1], Field.Store.NO));
                if (parts[2].equals("1")) {
                    String text = new String(Files.readAllBytes(Paths.get(parts[0])),
                                             StandardCharsets.UTF_8);
                    doc.add(new TextField("content", text, Field.Store.NO));
                }
                writer.addDocument(doc);
                ++records;
            }
            writer.commit();
        }
        System.out.printf("lucene: records %d indexed in %.1f s%n", records,
                          (System.nanoTime() - start) / 1e9);

        DirectoryReader reader = DirectoryReader.open(directory);
        System.out.printf("%-8s %8s %8s %8s%n", "keyword", "p50 ms", "p99 ms", "reopen");
        List<String[]> queries = new ArrayList<>();
        try (BufferedReader in = Files.newBufferedReader(export.resolve("queries.tsv"),
                                                         StandardCharsets.UTF_8)) {
            String line;
            while ((line = in.readLine()) != null) {
                queries.add(line.split("\t", -1));
            }
        }
        long sink = 0;
        for (String[] q : queries) {
            double[] times = new double[repeat];
            double[] reopens = new double[repeat];
            for (int r = -20; r < repeat; ++r) {
                long at = System.nanoTime();
                DirectoryReader changed = DirectoryReader.openIfChanged(reader);
                if (changed != null) {
                    reader.close();
                    reader = changed;
                }
                long reopened = System.nanoTime();
                IndexSearcher searcher = new IndexSearcher(reader);
                searcher.setQueryCache(null);
                TopDocs top = searcher.search(query(analyzer, q[1]), 300);
                for (ScoreDoc hit : top.scoreDocs) {
                    String path = searcher.doc(hit.doc).get("path");
                    BasicFileAttributes attributes = Files.readAttributes(
                        Paths.get(path), BasicFileAttributes.class);
                    sink += attributes.size();
                }
                if (r >= 0) {
                    times[r] = (System.nanoTime() - at) / 1e6;
                    reopens[r] = (reopened - at) / 1e6;
                }
            }
            double p50 = percentile(times, 0.5);
            System.out.printf("%-8s %8.2f %8.2f %7.0f%%%n", q[0], p50, percentile(times, 0.99),
                              100 * percentile(reopens, 0.5) / p50);
        }
        reader.close();
        if (sink == 42) {
            System.out.println();
        }
    }
}
