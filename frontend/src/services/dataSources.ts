// The account service's cloud data sources: what can be bound, what is bound, and the Drive
// files a binding may index.
import { ENDPOINTS } from "./endpoints";
import { request } from "./remoteApi";

export interface DataSourceType {
  type: number;
  name: string;
  authorizeUrl?: string;
  state?: string;
}

export interface BoundSource {
  id: string | number;
  type: number;
  userEmail?: string | null;
  lastSyncTime?: string | null;
}

export interface BindList {
  records?: BoundSource[];
}

export interface PickerConfig {
  appId: string;
  appPickerKey: string;
  accessToken: string;
}

export interface DriveItemRef {
  id: string;
  name: string;
}

export const dataSources = {
  types: () => request<DataSourceType[] | null>("POST", ENDPOINTS.dataSourceTypes),
  bindList: () =>
    request<BindList | null>("POST", ENDPOINTS.dataSourceBindList, { currentPage: 1, pageSize: 1000 }),
  unbind: (id: BoundSource["id"]) => request<void>("POST", ENDPOINTS.dataSourceUnbind, { id }),
  exchangeCode: (code: string, state: string) =>
    request<void>("POST", ENDPOINTS.oauth2Callback, { code, state }),
  pickerConfig: (userDataSourceId: BoundSource["id"]) =>
    request<PickerConfig>("POST", ENDPOINTS.googlePickerConfig, { userDataSourceId }),
  addDriveFiles: (userDataSourceId: BoundSource["id"], folders: DriveItemRef[], files: DriveItemRef[]) =>
    request<void>("POST", ENDPOINTS.addGoogleAuthFiles, { userDataSourceId, folders, files }),
};
