// A page for the browser tests of customer prices until the finance page hosts the tab: the
// customers page (客户管理) over the stored customer list, and the customer prices tab (客户价格)
// over the same list, with the message line the tab reports to.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { load_division_dataset } from "../../capture/division_dataset";
import { CustomersPage } from "../../capture/CustomersPage";
import { useCustomers } from "../../capture/useCustomers";
import { CustomerPriceTab } from "../../warehouse/CustomerPriceTab";
import "../../lib/controls.css";
import "../../lib/modal.css";
import "./page.css";

function Page() {
  const [tab, setTab] = useState<"prices" | "customers">("prices");
  const [message, setMessage] = useState("");
  const [defaultId, setDefaultId] = useState("");
  const customers = useCustomers({
    setMessage,
    roles: () => ({ defaultSenderId: defaultId, batchSenderId: defaultId }),
    onRolesMoved: (roles) => setDefaultId(roles.defaultSenderId),
  });
  return (
    <main className="customer-prices-page">
      <nav>
        <button type="button" aria-pressed={tab === "prices"} onClick={() => setTab("prices")}>
          客户价格
        </button>
        <button type="button" aria-pressed={tab === "customers"} onClick={() => setTab("customers")}>
          客户管理
        </button>
      </nav>
      <p className="page-message" role="status">
        {message}
      </p>
      {tab === "prices" ? (
        <CustomerPriceTab customers={customers.customers} onMessage={setMessage} />
      ) : (
        <CustomersPage customers={customers} defaultSenderId={defaultId} onMakeDefault={setDefaultId} />
      )}
    </main>
  );
}

// The page parses and audits against the division dataset, as the window does once it has loaded.
const root = document.getElementById("root");
if (root) void load_division_dataset().then(() => createRoot(root).render(<Page />));
