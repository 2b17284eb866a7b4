#!/usr/bin/env bash
# The AI commands through the test host's call mode against parcelory_fake_servers. Every call is a
# process of its own, so a key saved by one call is read back from the keyring by the next, as
# after a restart of the program. Run inside a private keyring (tests/keyring/run-in-keyring.sh).
set -euo pipefail
host=$1
fakes=$2
work=$(mktemp -d)
"$fakes" >"$work/servers.json" &
fakes_pid=$!
trap 'kill "$fakes_pid" 2>/dev/null; wait "$fakes_pid" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [[ -s $work/servers.json ]] && break; sleep 0.1; done
servers=$(head -n 1 "$work/servers.json")
provider=$(jq -r .aiProvider <<<"$servers")
key=$(jq -r .aiKey <<<"$servers")
flags=(--data-dir "$work/data" --server-origin "$(jq -r .controlCenter <<<"$servers")"
       --ca-file "$(jq -r .caFile <<<"$servers")" --ai-official-url "$provider")

failures=0
# expect NAME ARGS JQ-TEST: the call's answer must pass the jq test.
expect() {
  local answer
  answer=$("$host" call "$1" "$2" "${flags[@]}" 2>&1) || true
  if ! jq -e "$3" <<<"$answer" >/dev/null 2>&1; then
    echo "FAILED: $1 $2 answered $answer (wanted $3)"
    failures=$((failures + 1))
  fi
}

expect has_ai_api_key '{}' '.ok == false'
expect get_deepseek_balance "{\"baseUrl\":\"$provider\"}" '.error | startswith("API Key 不存在")'
expect save_ai_api_key "{\"apiKey\":\" $key \"}" 'has("ok") and .ok == null'
expect has_ai_api_key '{}' '.ok == true'
expect get_deepseek_balance "{\"baseUrl\":\"$provider/v1\"}" '.ok.balance_infos[0].total_balance == "110.00"'
expect get_deepseek_balance '{"baseUrl":"https://api.example.cn/v1"}' '.error == "余额查询仅支持 DeepSeek 官方 API 地址"'
expect test_ai_connection "{\"mode\":\" BYOK \",\"baseUrl\":\"$provider/v1\"}" '.ok.mode == "byok"'
expect parse_address_with_ai "{\"text\":\"张三 13800138000\",\"mode\":\"byok\",\"baseUrl\":\"$provider/v1\"}" \
  '.ok.mode == "byok" and .ok.rows[0].phone == "13800138000" and (.ok.inputContent | contains("[REDACTED]") | not)'
expect calibrate_addresses_with_ai "{\"payload\":\"[]\",\"mode\":\"byok\",\"baseUrl\":\"$provider\"}" '.ok.error == null'
expect parse_address_with_ai '{"text":"  ","mode":"byok"}' '.error == "地址原文不能为空"'
expect use_ai_session_key '{"apiKey":"  "}' '.error == "不能使用空 API Key"'
expect use_ai_session_key '{"apiKey":"sk-this-run"}' 'has("ok") and .ok == null'
expect clear_ai_session_key '{}' 'has("ok") and .ok == null'
expect clear_ai_api_key '{}' 'has("ok") and .ok == null'
expect has_ai_api_key '{}' '.ok == false'

# The gateway, for an account signed up on this data directory.
expect ai_gateway_ping '{"phone":"13800000009"}' '.error == "请先登录账号后再使用内置 AI。"'
expect control_register '{"phone":"13800000009","name":"测试","securityPin":"123456"}' 'has("ok")'
expect ai_gateway_ping '{"phone":" 13800000009 "}' '.ok.nonce | length > 0'
expect get_ai_gateway_config '{"phone":"13800000009"}' '.ok.default_model == "deepseek-flash"'
expect get_ai_wallet '{"phone":"13800000009"}' '.ok.wallet.available_points == 1000'
expect sync_ai_usage '{"phone":"13800000009","events":[{"eventId":"e1"}]}' '.ok.accepted_event_ids == ["e1"]'
expect sync_ai_usage '{"phone":"13800000009","events":[{"eventId":"e1"}]}' '.ok.duplicate_event_ids == ["e1"]'
expect test_ai_connection '{"mode":"builtin","phone":"13800000009"}' '.ok.message == "内置 AI 连接正常。"'
expect test_ai_connection '{}' '.error == "请先登录账号后再使用内置 AI。"'
expect parse_address_with_ai '{"text":"张三 13800138000","phone":"13800000009","clientRttMs":12.5}' \
  '.ok.mode == "builtin" and (.ok.requestId | test("^AIR-[0-9a-f]{32}$")) and .ok.billing.charged_points == 3'
expect parse_address_with_ai '{"text":"紫阳大道99号","phone":"13800000009","regionOnly":true}' '.ok.rows[0].district == "西湖区"'
expect calibrate_addresses_with_ai '{"payload":"[{\"record_id\":\"r1\"}]","phone":"13800000009"}' '.ok.rows[0].record_id == "r1"'
expect calibrate_addresses_with_ai '{"payload":"[]"}' '.error == "请先登录账号后再使用内置 AI。"'

exit $((failures > 0))
