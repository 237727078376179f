// True once the translation loader is initialised, ready and has a language.
import { useEffect, useState } from "react";
import i18n from "@/i18n";

const isReady = () => i18n.isInitialized && Boolean(i18n.language);

export function useTextsReady(): boolean {
  const [ready, setReady] = useState(isReady);
  useEffect(() => {
    if (ready) {
      return;
    }
    const test = () => isReady() && setReady(true);
    i18n.on("initialized", test);
    i18n.on("languageChanged", test);
    test();
    return () => {
      i18n.off("initialized", test);
      i18n.off("languageChanged", test);
    };
  }, [ready]);
  return ready;
}
