/*
 * Words an error as "SUBJECT: reason" and throws it as a ModuleError; host failures take the same
 * path with the host's own words.
 */
#include "module_error.h"

#include "qdv/host_types.h"

void fail(ErrorKind kind, const std::string& subject, const std::string& reason, int host_error) {
  throw ModuleError{kind, subject.empty() ? reason : subject + ": " + reason, host_error};
}

void fail_host(const std::string& subject, int host_error, const std::string& before) {
  fail(ErrorKind::HostError, subject, before + qdv::describe_host_error(host_error), host_error);
}
