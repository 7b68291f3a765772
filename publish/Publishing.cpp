#include "Publishing.h"

#include <QFile>

#include "RecordingRun.h"
#include "SampleMessage.h"

std::unique_ptr<TMqttPublisher> StartMqttPublisher(const TMqttSettings& settings,
                                                   TMqttPublisher::TNotice notice) {
  if (settings.Url.isEmpty()) return nullptr;
  const TBrokerAddress address = ParseBrokerUrl(settings.Url);
  TPublisherOptions options;
  options.Host = address.Host;
  options.Port = address.Port;
  options.Tls = address.Tls;
  options.CAFile = QFile::encodeName(settings.CAFile).toStdString();
  options.User = settings.User.toStdString();
  options.Password = ReadMqttPassword(settings);
  options.Topic = MqttTopicOrDefault(settings.Topic).toStdString();
  auto publisher = std::make_unique<TMqttPublisher>(std::move(options), std::move(notice));
  publisher->Start();
  return publisher;
}

void PublishWrittenLine(TMqttPublisher& publisher, const TRecordingRun& run,
                        const std::string& line) {
  publisher.PublishSample(SampleMessage(run.SerialNumber(), run.LineElapsedMs(), line));
}

void PublishRunEvent(TMqttPublisher& publisher, const TRecordingRun& run,
                     const TEventRecord& event) {
  publisher.PublishEvent(EventMessage(run.SerialNumber(), event));
}
