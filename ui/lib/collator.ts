// One collator for every zh-CN ordering of the interface, so lists sort alike everywhere.
export const zhCollator = new Intl.Collator("zh-CN");
