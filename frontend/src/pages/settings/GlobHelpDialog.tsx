import { useTranslation } from "react-i18next";
import { FileQuestion, X } from "lucide-react";
import { Button } from "@/components/ui/button";

interface Section {
  heading: string;
  emoji: string;
  examples?: [pattern: string, description: string][];
  groups?: [label: string, patterns: string[]][];
}

const SECTIONS: Section[] = [
  {
    heading: "globHelp.section.fileExt",
    emoji: "📄",
    examples: [
      ["*.log", "globHelp.example.log"],
      ["*.{js,ts}", "globHelp.example.jsTs"],
      ["*.tmp", "globHelp.example.tmp"],
      ["test?file", "globHelp.example.qmark"],
    ],
  },
  {
    heading: "globHelp.section.dir",
    emoji: "📁",
    examples: [
      ["node_modules/", "globHelp.example.nodeModules"],
      ["build/", "globHelp.example.build"],
      ["target/", "globHelp.example.target"],
    ],
  },
  {
    heading: "globHelp.section.deep",
    emoji: "🌳",
    examples: [
      ["**/.git/**", "globHelp.example.git"],
      ["**/__pycache__/**", "globHelp.example.pycache"],
      ["**/target/debug/**", "globHelp.example.rustDebug"],
      ["**/.DS_Store", "globHelp.example.dsstore"],
    ],
  },
  {
    heading: "globHelp.section.abs",
    emoji: "🎯",
    examples: [
      ["/tmp/**", "globHelp.example.tmpRoot"],
      ["/Users/username/Downloads/**", "globHelp.example.downloads"],
    ],
  },
  {
    heading: "globHelp.section.common",
    emoji: "💡",
    groups: [
      ["globHelp.common.dev", ["node_modules/", "**/.git/**", "build/", "dist/"]],
      ["globHelp.common.sys", ["*.tmp", "*.log", "**/.DS_Store", "/tmp/**"]],
    ],
  },
];

const CAUTIONS = [
  "globHelp.caution.reindex",
  "globHelp.caution.abs",
  "globHelp.caution.dir",
  "globHelp.caution.deep",
  "globHelp.caution.compat",
];

function Pattern({ text }: { text: string }) {
  return <code className="rounded bg-black/30 px-1.5 py-0.5 font-mono text-xs text-blue-300">{text}</code>;
}

// Text only: it explains the patterns and adds nothing to the list.
export function GlobHelpDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  if (!open) {
    return null;
  }
  return (
    <div className="fixed inset-0 z-[900] flex items-center justify-center bg-black/60 backdrop-blur-sm">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="glob-help-title"
        className="flex max-h-[90vh] w-full max-w-2xl flex-col rounded-xl border border-white/10 bg-[#2B2E39] text-gray-200 shadow-2xl"
      >
        <header className="flex items-start gap-3 border-b border-white/10 p-5">
          <FileQuestion className="mt-0.5 h-5 w-5 text-blue-400" />
          <div className="flex-1">
            <h2 id="glob-help-title" className="text-lg font-semibold">
              {t("globHelp.title")}
            </h2>
            <p className="text-xs text-gray-400">{t("globHelp.subtitle")}</p>
          </div>
          <button type="button" aria-label="Close" onClick={onClose} className="text-gray-400 hover:text-white">
            <X className="h-5 w-5" />
          </button>
        </header>
        <div className="flex-1 space-y-5 overflow-y-auto p-5">
          {SECTIONS.map((section) => (
            <section key={section.heading}>
              <h3 className="mb-2 text-sm font-semibold">{`${section.emoji} ${t(section.heading)}`}</h3>
              {section.examples?.map(([pattern, description]) => (
                <div key={pattern} className="flex items-center gap-3 py-1 text-xs">
                  <Pattern text={pattern} />
                  <span className="text-gray-400">{t(description)}</span>
                </div>
              ))}
              {section.groups?.map(([label, patterns]) => (
                <div key={label} className="flex flex-wrap items-center gap-2 py-1 text-xs">
                  <span className="text-gray-400">{t(label)}:</span>
                  {patterns.map((pattern) => (
                    <Pattern key={pattern} text={pattern} />
                  ))}
                </div>
              ))}
            </section>
          ))}
          <section className="rounded-lg border border-yellow-500/40 bg-yellow-500/10 p-3">
            <h3 className="mb-2 text-sm font-semibold text-yellow-300">{`⚠️ ${t("globHelp.section.caution")}`}</h3>
            <ul className="list-disc space-y-1 pl-5 text-xs text-yellow-100/90">
              {CAUTIONS.map((key) => (
                <li key={key}>{t(key)}</li>
              ))}
            </ul>
          </section>
        </div>
        <footer className="flex justify-end border-t border-white/10 p-4">
          <Button type="button" variant="blue" onClick={onClose}>
            {t("globHelp.ok")}
          </Button>
        </footer>
      </div>
    </div>
  );
}
