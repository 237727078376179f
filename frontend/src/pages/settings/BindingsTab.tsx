// The cloud storage services the account service supports: link an account, unlink it, and
// for Google Drive choose what the service may index.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { isBrowserMode } from "@/lib/platform";
import { dataSources, type BoundSource, type DataSourceType } from "@/services/dataSources";
import { GooglePickerLauncher } from "@/services/drivePicker";
import { useAuthSessionStore } from "@/stores/authSessionStore";
import { BindingCard } from "./BindingCard";
import { startBinding } from "./bindingFlow";
import { shellBindingDeps } from "./bindingDeps";
import { EMPTY_MAPS, bindingMaps, splitPicked, type BindingMaps } from "./bindings";
import type { BindingsTabProps } from "./types";

type Flags = Record<number, boolean>;

function messageOf(failure: unknown): string {
  return failure instanceof Error ? failure.message : "";
}

export function BindingsTab({ showToast }: BindingsTabProps) {
  const { t } = useTranslation();
  const signedIn = useAuthSessionStore((state) => state.isAuthenticated);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [types, setTypes] = useState<DataSourceType[]>([]);
  const [maps, setMaps] = useState<BindingMaps>(EMPTY_MAPS);
  const [binding, setBinding] = useState<Flags>({});
  const [unbinding, setUnbinding] = useState<Flags>({});
  const [picking, setPicking] = useState<Flags>({});
  // A binding attempt outlives the tab; a dropped tab's state is left alone.
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  const flag = (set: typeof setBinding, type: number, on: boolean) => {
    if (alive.current) set((was) => ({ ...was, [type]: on }));
  };

  useEffect(() => {
    if (!signedIn) {
      setLoading(false);
      return;
    }
    setLoading(true);
    setError(null);
    void Promise.all([dataSources.types(), dataSources.bindList().catch(() => null)])
      .then(([typeList, bindList]) => {
        if (!alive.current) return;
        setTypes(typeList ?? []);
        setMaps(bindList?.records ? bindingMaps(bindList.records) : EMPTY_MAPS);
      })
      .catch((failure: unknown) => {
        if (!alive.current) return;
        const message = messageOf(failure) || t("errors.unknownError");
        setError(message);
        showToast(message, "error");
      })
      .finally(() => {
        if (alive.current) setLoading(false);
      });
    // Read once each time the tab is built.
  }, []);

  const refresh = useCallback(async () => {
    try {
      const list = await dataSources.bindList();
      if (alive.current) setMaps(bindingMaps(list?.records));
    } catch {
      // A failed refresh keeps what is shown.
    }
  }, []);

  const bind = (source: DataSourceType) => {
    if (!source.authorizeUrl) return;
    if (isBrowserMode) {
      window.open(source.authorizeUrl, "_blank");
      return;
    }
    flag(setBinding, source.type, true);
    void startBinding(source, shellBindingDeps, {
      done: () => flag(setBinding, source.type, false),
      bound: () => {
        showToast(t("settings.dataSourceBindings.bindSuccess"), "success");
        void refresh();
      },
      exchangeFailed: () => showToast(t("settings.settingsError"), "error"),
      openFailed: () => showToast(t("settings.dataSourceBindings.openAuthFailed"), "error"),
    });
  };

  // The binding the card shows is the one removed.
  const unbind = async (type: number, id: BoundSource["id"] | undefined) => {
    if (id === undefined) return;
    flag(setUnbinding, type, true);
    try {
      await dataSources.unbind(id);
      await refresh();
      showToast(t("settings.dataSourceBindings.unbindSuccess"), "success");
    } catch {
      showToast(t("settings.settingsError"), "error");
    } finally {
      flag(setUnbinding, type, false);
    }
  };

  const selectFiles = async (type: number) => {
    const id = maps.bindingId[type];
    if (id === undefined) {
      showToast(t("settings.dataSourceBindings.noDataSourceId"), "error");
      return;
    }
    flag(setPicking, type, true);
    let outcome;
    try {
      outcome = await GooglePickerLauncher.open(await dataSources.pickerConfig(id));
    } catch (failure) {
      showToast(messageOf(failure) || t("settings.settingsError"), "error");
      return;
    } finally {
      flag(setPicking, type, false);
    }
    if (outcome.action !== "picked" || outcome.docs.length === 0) return;
    const { folders, files } = splitPicked(outcome.docs);
    try {
      await dataSources.addDriveFiles(id, folders, files);
      showToast(t("settings.dataSourceBindings.filesSelected", { count: outcome.docs.length }), "success");
      await refresh();
    } catch (failure) {
      showToast(messageOf(failure) || t("settings.settingsError"), "error");
    }
  };

  let content;
  if (loading) {
    content = <p className="text-sm text-gray-400">{t("settings.dataSourceBindings.loading")}</p>;
  } else if (error) {
    content = <p className="text-sm text-red-500">{error}</p>;
  } else if (types.length === 0) {
    content = <p className="text-sm text-gray-400">{t("settings.dataSourceBindings.empty")}</p>;
  } else {
    content = (
      <>
        <div className="grid grid-cols-1 gap-4 md:grid-cols-2 lg:grid-cols-3">
          {types.map((source) => (
            <BindingCard
              key={source.type}
              source={source}
              bound={maps.bound[source.type] === true}
              account={maps.account[source.type] ?? ""}
              lastSync={maps.lastSync[source.type] ?? ""}
              binding={binding[source.type] === true}
              unbinding={unbinding[source.type] === true}
              picking={picking[source.type] === true}
              onMain={() =>
                maps.bound[source.type]
                  ? void unbind(source.type, maps.bindingId[source.type])
                  : bind(source)
              }
              onSelectFiles={() => void selectFiles(source.type)}
            />
          ))}
        </div>
        <hr className="border-gray-700" />
        <p className="text-xs text-gray-400">{t("settings.dataSourceBindings.privacyNotice")}</p>
      </>
    );
  }
  return (
    <section data-tab="bindings" className="flex flex-col gap-6 p-6 text-white">
      <header>
        <h2 className="text-lg font-semibold">{t("settings.dataSourceBindings.title")}</h2>
        <p className="mt-1 text-sm text-gray-400">{t("settings.dataSourceBindings.description")}</p>
      </header>
      {content}
    </section>
  );
}
