#!/usr/bin/env bash
# The merchant token, the logistics-gateway commands and the shipping cache through the test host's
# call mode against parcelory_fake_servers. Every call is a process of its own, so the token stored
# by one call is read back from the keyring by the next. Run inside a private keyring
# (tests/keyring/run-in-keyring.sh).
set -euo pipefail
host=$1
fakes=$2
work=$(mktemp -d)
"$fakes" >"$work/servers.json" &
fakes_pid=$!
trap 'kill "$fakes_pid" 2>/dev/null; wait "$fakes_pid" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [[ -s $work/servers.json ]] && break; sleep 0.1; done
servers=$(head -n 1 "$work/servers.json")
flags=(--data-dir "$work/data" --server-origin "$(jq -r .controlCenter <<<"$servers")"
       --ca-file "$(jq -r .caFile <<<"$servers")" --cloud-print-port "$(jq -r .cloudPrintPort <<<"$servers")")
token="merchant-token-e2e-3b9d"

failures=0
# expect NAME ARGS JQ-TEST: the call's answer must pass the jq test and never carry the token.
expect() {
  local answer
  answer=$("$host" call "$1" "$2" "${flags[@]}" 2>&1) || true
  if ! jq -e "$3" <<<"$answer" >/dev/null 2>&1 || [[ $answer == *"$token"* ]]; then
    echo "FAILED: $1 $2 answered $answer (wanted $3)"
    failures=$((failures + 1))
  fi
}

phone=13800000019
expect control_register "{\"phone\":\"$phone\",\"name\":\"测试\",\"securityPin\":\"123456\"}" 'has("ok")'
expect cainiao_account_status '{}' '.ok == {"tokenConfigured": false, "printClientDetected": true}'
expect cainiao_query_subscriptions "{\"phone\":\"$phone\",\"cpCode\":\"\"}" '.error == "请先配置菜鸟电子面单 Token"'
expect cainiao_set_token '{"token":"  "}' '.error == "不能保存空凭据"'
expect cainiao_set_token "{\"token\":\"$token\"}" 'has("ok") and .ok == null'
expect cainiao_account_status '{}' '.ok.tokenConfigured == true'
expect cainiao_query_subscriptions "{\"phone\":\"$phone\",\"cpCode\":\"\"}" '.ok.subscriptions | map(.cpCode) == ["YTO","ZTO"]'
expect cainiao_standard_templates "{\"phone\":\"$phone\",\"cpCode\":\"ZTO\",\"standardWaybillType\":\"1\"}" \
  '.ok.templates | map(.cpCode) == ["ZTO"]'
expect cainiao_waybill_get \
  "{\"phone\":\"$phone\",\"payload\":{\"cpCode\":\"YTO\",\"token\":\"x\",\"tradeOrderInfoDtos\":[{\"objectId\":\"o1\"}]}}" \
  '.ok.waybills[0].objectId == "o1" and (.ok.waybills[0].waybillCode | startswith("YTO"))'
expect cainiao_waybill_update "{\"phone\":\"$phone\",\"payload\":{\"waybillCode\":\"YT1\"}}" '.ok.waybillCode == "YT1"'
expect cainiao_waybill_discard "{\"phone\":\"$phone\",\"payload\":null}" '.ok.discarded == true'
expect cainiao_waybill_discard "{\"phone\":\"$phone\",\"payload\":[1]}" '.error | startswith("invalid args `payload`")'
expect shipping_cache_save_subscriptions \
  '{"subscriptions":[{"cpCode":"YTO","usageCount":"120"}],"fetchedAtMs":1700000000000,"merchantContextId":""}' \
  'has("ok") and .ok == null'
expect shipping_cache_save_templates \
  '{"templates":[{"cpCode":"YTO","templateUrl":"https://t/1"}],"fetchedAtMs":1700000000001,"merchantContextId":"ctx-0000000000000000"}' \
  '.error == "商家授权 Token 已变化，请重新刷新标准模板"'
expect shipping_cache_load '{}' \
  '.ok.subscriptions == [{"cpCode":"YTO","usageCount":"120"}] and .ok.subscriptionFetchedAtMs == 1700000000000 and .ok.templateFetchedAtMs == null'
if grep -rqF "$token" "$work/data"; then
  echo "FAILED: the token is in a file of the data directory"
  failures=$((failures + 1))
fi
expect cainiao_clear_token '{}' 'has("ok") and .ok == null'
expect shipping_cache_load '{}' '.ok.subscriptions == []'
expect cainiao_account_status '{}' '.ok.tokenConfigured == false'

exit $((failures > 0))
