// The customers page "客户管理": the quick input, the customer list as cards or as a table, and
// the numbering rule. The list and its operations come from useCustomers through the root.

import { useState } from "react";
import { CodeRuleEditor } from "./CodeRuleEditor";
import { CustomerAddressFields } from "./CustomerAddressFields";
import { loadSenderView, saveSenderView, type SenderView } from "./customer_store";
import { type CustomerEntry, senderLabel } from "./customers";
import { SenderQuickInput } from "./SenderQuickInput";
import type { Customers } from "./useCustomers";
import "./customers.css";

export interface CustomersPageProps {
  customers: Customers;
  defaultSenderId: string;
  onMakeDefault: (id: string) => void;
}

interface EntryProps {
  entry: CustomerEntry;
  isDefault: boolean;
  onlyOne: boolean;
  customers: Customers;
  onMakeDefault: (id: string) => void;
}

function EnabledSwitch({ entry, onChange }: { entry: CustomerEntry; onChange: (entry: CustomerEntry) => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={entry.enabled}
      title={entry.enabled ? "点击停用" : "点击启用"}
      onClick={() => onChange({ ...entry, enabled: !entry.enabled })}
    >
      {entry.enabled ? "已启用" : "已停用"}
    </button>
  );
}

function EntryActions({ entry, isDefault, onlyOne, customers, onMakeDefault }: EntryProps) {
  return (
    <>
      <button type="button" onClick={() => customers.duplicate(entry.id)}>
        复制
      </button>
      <button type="button" disabled={isDefault || !entry.enabled} onClick={() => onMakeDefault(entry.id)}>
        设为默认
      </button>
      <button type="button" disabled={onlyOne} onClick={() => void customers.remove(entry.id)}>
        删除
      </button>
    </>
  );
}

// Typing edits the field at once; the code is checked for conflicts on every change.
function field(entry: CustomerEntry, onChange: (entry: CustomerEntry) => void, key: keyof CustomerEntry) {
  return {
    value: String(entry[key]),
    onChange: (event: { target: { value: string } }) => onChange({ ...entry, [key]: event.target.value }),
  };
}

function CustomerCard(props: EntryProps) {
  const { entry, isDefault, customers } = props;
  const title = entry.customerAlias || entry.name || "未命名客户";
  const avatar = [...(entry.customerAlias || entry.name || "客")][0];
  const className = ["customer-card", isDefault ? "is-default" : "", entry.enabled ? "" : "is-disabled"].join(" ");
  return (
    <article className={className} aria-label={title}>
      <header>
        <span className="customer-avatar">{avatar}</span>
        {entry.customerCode !== "" && <span className="customer-code-badge">{entry.customerCode}</span>}
        <strong>{title}</strong>
        <span>
          {entry.name || "未填写姓名"} · {entry.phone || "未填写电话"}
          {isDefault && <em className="customer-default-mark">默认</em>}
        </span>
        <EnabledSwitch entry={entry} onChange={customers.change} />
      </header>
      <label>
        客户编号
        <input placeholder="自动生成，也可直接修改" {...field(entry, customers.change, "customerCode")} />
        <small>客户管理内部编号，默认不会导出</small>
      </label>
      <label>
        客户昵称
        <input placeholder="例如：代理一" {...field(entry, customers.change, "customerAlias")} />
        <small>仅用于内部识别，默认不会导出</small>
      </label>
      <label>
        默认寄件人姓名
        <input {...field(entry, customers.change, "name")} />
      </label>
      <label>
        默认寄件人电话
        <input {...field(entry, customers.change, "phone")} />
      </label>
      <div className="customer-address-field">
        默认寄件地址
        <CustomerAddressFields entry={entry} onChange={customers.change} />
      </div>
      <footer>
        <span>{senderLabel(entry)}</span>
        <EntryActions {...props} />
      </footer>
    </article>
  );
}

function CustomerRow(props: EntryProps) {
  const { entry, isDefault, customers } = props;
  return (
    <tr className={entry.enabled ? "" : "is-disabled"}>
      <td>
        <input aria-label="客户编号" placeholder="自动 / 自定义" {...field(entry, customers.change, "customerCode")} />
      </td>
      <td>
        <input aria-label="客户昵称" {...field(entry, customers.change, "customerAlias")} />
      </td>
      <td>
        <input aria-label="默认寄件人姓名" {...field(entry, customers.change, "name")} />
      </td>
      <td>
        <input aria-label="默认寄件人电话" {...field(entry, customers.change, "phone")} />
      </td>
      <td>
        <CustomerAddressFields entry={entry} onChange={customers.change} compact />
      </td>
      <td>
        <EnabledSwitch entry={entry} onChange={customers.change} />
      </td>
      <td>{isDefault ? "默认" : "—"}</td>
      <td>
        <EntryActions {...props} />
      </td>
    </tr>
  );
}

export function CustomersPage({ customers, defaultSenderId, onMakeDefault }: CustomersPageProps) {
  const [view, setView] = useState<SenderView>(loadSenderView);
  const [ruleOpen, setRuleOpen] = useState(false);
  const list = customers.customers;
  const chooseView = (next: SenderView) => {
    setView(next);
    try {
      saveSenderView(next);
    } catch {
      // The view is a convenience: it still switches for this run.
    }
  };
  const entryProps = (entry: CustomerEntry): EntryProps => ({
    entry,
    isDefault: entry.id === defaultSenderId,
    onlyOne: list.length <= 1,
    customers,
    onMakeDefault,
  });
  return (
    <section className="customers-page" aria-label="客户管理">
      <header className="customers-header">
        <div>
          <h2>客户管理</h2>
          <p className="customers-note">客户编号与客户昵称仅用于内部客户管理，默认不会写入快递导出表。</p>
        </div>
        <div className="customers-header-actions">
          <button type="button" aria-pressed={view === "cards"} onClick={() => chooseView("cards")}>
            卡片视图
          </button>
          <button type="button" aria-pressed={view === "list"} onClick={() => chooseView("list")}>
            列表视图
          </button>
          <button type="button" onClick={() => setRuleOpen(true)}>
            编号规则
          </button>
          <button type="button" className="primary-button" onClick={customers.add}>
            新增客户
          </button>
        </div>
      </header>
      <SenderQuickInput onParsed={customers.addParsed} />
      {customers.codeMessage !== "" && (
        <p className="customers-code-message" role="alert">
          {customers.codeMessage}
        </p>
      )}
      {view === "cards" ? (
        <div className="customer-cards">
          {list.map((entry) => (
            <CustomerCard key={entry.id} {...entryProps(entry)} />
          ))}
        </div>
      ) : (
        <div className="customer-table-scroll">
          <table className="customer-table">
            <thead>
              <tr>
                {[
                  "客户编号",
                  "客户昵称",
                  "默认寄件人姓名",
                  "默认寄件人电话",
                  "默认寄件地址",
                  "启用状态",
                  "是否默认",
                  "操作",
                ].map((head) => (
                  <th key={head}>{head}</th>
                ))}
              </tr>
            </thead>
            <tbody>
              {list.map((entry) => (
                <CustomerRow key={entry.id} {...entryProps(entry)} />
              ))}
            </tbody>
          </table>
        </div>
      )}
      <CodeRuleEditor
        open={ruleOpen}
        rule={customers.codeRule}
        onSave={(rule) => {
          customers.saveRule(rule);
          setRuleOpen(false);
        }}
        onClose={() => setRuleOpen(false)}
      />
    </section>
  );
}
