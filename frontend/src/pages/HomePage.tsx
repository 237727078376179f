// The placeholder page of the route `/`: a greeting, three links and fixed counters.
import { Link } from "react-router";
import { LogOut } from "lucide-react";
import { useSessionRefresh } from "@/services/sessionRefresh";
import { useAuthSessionStore } from "@/stores/authSessionStore";
import { LoadingView } from "./AuthPage";

const CARD = "rounded-xl border border-gray-700 bg-[#323644] p-6 text-left";

export function HomePage() {
  const { isLoading } = useSessionRefresh(false);
  const user = useAuthSessionStore((s) => s.user);
  const logout = useAuthSessionStore((s) => s.logout);

  if (isLoading) {
    return <LoadingView text="加载中..." />;
  }

  const signOut = () => logout().catch((error) => console.error("Logout failed:", error));

  return (
    <main data-page="home" className="min-h-screen bg-[#2B2E39] p-6 text-white">
      <div className="mx-auto max-w-[72rem] space-y-6">
        <header className="flex items-start justify-between">
          <div>
            <h1 className="text-3xl font-bold">Vorlix</h1>
            <p className="mt-1 text-gray-400">智能文件搜索系统，快速定位您需要的文件</p>
          </div>
          <div className="text-right">
            <p data-testid="greeting">欢迎回来，{user?.name || "用户"}</p>
            <p className="text-sm text-gray-400">{user?.email}</p>
            <button type="button" onClick={signOut}
              className="mt-2 inline-flex items-center gap-1 rounded-md border border-gray-600 px-3 py-1 text-sm hover:bg-gray-700">
              <LogOut size={14} /> 退出登录
            </button>
          </div>
        </header>
        <div className="grid grid-cols-1 gap-4 md:grid-cols-2 lg:grid-cols-3">
          <Link to="/search" className={CARD}>
            <h2 className="text-lg font-semibold">文件搜索</h2>
            <p className="text-sm text-gray-400">快速搜索和定位您的文件</p>
            <p className="mt-3 text-sm">使用Vorlix算法，快速找到您需要的文件和内容。</p>
          </Link>
          <Link to="/setting" className={CARD}>
            <h2 className="text-lg font-semibold">系统设置</h2>
            <p className="text-sm text-gray-400">配置您的搜索偏好和系统选项</p>
            <p className="mt-3 text-sm">自定义搜索行为、索引选项和其他系统设置。</p>
          </Link>
          <div className={CARD}>
            <h2 className="text-lg font-semibold">用户资料</h2>
            <p className="text-sm text-gray-400">管理您的账户信息</p>
            <p className="mt-3 text-sm">查看和更新您的个人资料信息。</p>
            <p className="mt-2 text-sm">姓名：{user?.name}</p>
            <p className="text-sm">邮箱：{user?.email}</p>
          </div>
        </div>
        <div className="grid grid-cols-1 gap-4 md:grid-cols-3">
          {[
            ["今日搜索次数", "0"],
            ["索引文件数量", "-"],
            ["最后索引时间", "暂无数据"],
          ].map(([label, value]) => (
            <div key={label} className={CARD}>
              <p className="text-sm text-gray-400">{label}</p>
              <p className="mt-1 text-2xl font-semibold">{value}</p>
            </div>
          ))}
        </div>
      </div>
    </main>
  );
}
